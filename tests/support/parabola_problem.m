## [K, y] = parabola_problem ()
##
## Three classes cut by a parabola and a line in 400 Gaussian points of the
## plane (randn state 1), and their Gaussian kernel of width 6,
## exp(-|x - z|^2 / (2 * 6^2)): a kernel that about 30 pivots exhaust, on
## which the landmark preconditioner must not stall the method at a tiny
## lambda.
function [K, y] = parabola_problem ()
  randn ("state", 1);
  N = 400;
  X = randn (N, 2);
  y = 1 + (X(:,2) > X(:,1).^2/2 - 1) + (X(:,1) > 0.5);
  sq = sum (X .^ 2, 2);
  K = exp (-max (sq + sq.' - 2 * (X * X.'), 0) / (2 * 6^2));
endfunction
