function [Kk, sigma] = vemo_cv_gram(grid, k)
%VEMO_CV_GRAM The Gram matrix of a candidate of VEMO_CV.
%   [KK, SIGMA] = VEMO_CV_GRAM(GRID, K) is the Gram matrix of candidate K of
%   the grid of VEMO_CV_GRID: for raw points built from them (SIGMA the
%   width VEMO_KERNEL used), else the matrix given (SIGMA []).  The caller
%   lets go of the last one before it asks for the next.
if grid.raw
  width = [];
  if ~isempty(grid.sigmas)
    width = grid.sigmas(k);
  end
  [Kk, sigma] = vemo_kernel(grid.X, [], grid.kind, width);
else
  Kk = grid.kernels{k};
  sigma = [];
end
end
