function grid = vemo_cv_grid(K, opts, raw, d, lambda_given, who)
%VEMO_CV_GRID The candidate kernels and the lambda grid of VEMO_CV.
%   GRID = VEMO_CV_GRID(K, OPTS, RAW, D, LAMBDA_GIVEN, WHO) checks VEMO_CV's
%   first input K and its options OPTS ('Kernels', 'Sigma', 'Lambda' when
%   LAMBDA_GIVEN, 'Flatten', 'ExtendGrid'; RAW from VEMO_RAW_INPUTS; D the
%   workflow's defaults of VEMO_WORKFLOW_DEFAULTS) and answers the grid it
%   searches:
%     raw       true for raw points, whose Gram matrices are built one at a
%               time (VEMO_CV_GRAM)
%     kind      the kernel kind of raw points
%     X, center, scale  the raw points as VEMO_POINTS answers them
%     kernels   the Gram matrices given ({} for raw points)
%     sigmas    the RBF widths of raw points: 'Sigma', or the median
%               distance of X times D.sigma_factors; [] without widths
%     names     how the progress lines name each candidate
%     nk        the number of candidate kernels
%     N         the number of training points
%     lambdas   the grid of regularisation constants, a row
%     flatten   the flattening exponents gamma of the weights, a row
%     extend    struct: lambda, sigma, whether VEMO_CV_SEARCH may extend
%               that grid (a default grid, or 'ExtendGrid' true)
%     lambda_limits, sigma_limits  how far it may: [smallest largest]
%               lambda (D.lambda_limits), width (the median distance of X
%               times D.sigma_limit_factors)
grid = struct('raw', raw.on, 'kind', raw.kernel, 'X', [], 'center', [], 'scale', [], ...
              'kernels', {{}}, 'sigmas', [], 'names', {{}}, 'nk', 0, 'N', 0, 'lambdas', [], ...
              'flatten', 1, 'extend', struct('lambda', true, 'sigma', true), ...
              'lambda_limits', d.lambda_limits, 'sigma_limits', [0 Inf]);
extend = opts.ExtendGrid;
if ~(islogical(extend) || isnumeric(extend)) || ~isscalar(extend) || ~(extend == 0 || extend == 1)
  error('vemo:badOption', 'vemo_cv: ''ExtendGrid'' is true or false.');
end
if raw.on
  if ~isempty(opts.Kernels)
    error('vemo:badOption', 'vemo_cv: give either the points with ''Kernel'' or ''Kernels'', not both.');
  end
  [grid.X, grid.center, grid.scale] = vemo_points(K, raw.standardize, who);
  grid.N = size(grid.X, 1);
  [grid.sigmas, median_distance] = sigma_grid(opts.Sigma, raw.kernel, grid.X, d.sigma_factors);
  grid.nk = max(1, numel(grid.sigmas));
  grid.extend.sigma = isempty(opts.Sigma) || extend;
  grid.sigma_limits = median_distance * d.sigma_limit_factors;
else
  grid.kernels = candidates_of(K, opts.Kernels, who);
  grid.N = size(grid.kernels{1}, 1);
  grid.nk = numel(grid.kernels);
end
grid.names = cell(1, grid.nk);
for k = 1:grid.nk
  if ~isempty(grid.sigmas)
    grid.names{k} = sprintf('sigma %d of %d (%.4g)', k, grid.nk, grid.sigmas(k));
  else
    grid.names{k} = sprintf('kernel %d', k);
  end
end
if ~lambda_given
  grid.lambdas = d.lambda_grid;
else
  grid.lambdas = lambda_grid(opts.Lambda, who);
  grid.extend.lambda = logical(extend);
end
grid.flatten = flatten_grid(opts.Flatten, opts.Weights, d.flatten_grid);
end

function gammas = flatten_grid(given, weights, auto)
% The flattening exponents: 1 by default, AUTO for 'auto', else the
% vector given, each from 0 to 1; only with weights.
if isempty(given)
  gammas = 1;
  return;
end
if isempty(weights)
  error('vemo:badOption', 'vemo_cv: ''Flatten'' flattens the ''Weights'': give them too.');
end
if ischar(given) && strcmpi(given, 'auto')
  gammas = auto;
  return;
end
if ~isnumeric(given) || ~isreal(given) || ~isvector(given) || ~all(given >= 0 & given <= 1)
  error('vemo:badOption', 'vemo_cv: ''Flatten'' is ''auto'' or a vector of exponents from 0 to 1.');
end
gammas = double(given(:)');
end

function kernels = candidates_of(K, given, who)
% The candidate Gram matrices, checked.
if isempty(given)
  kernels = {vemo_check_gram(K, who, 'K')};
  return;
end
if ~iscell(given)
  error('vemo:badOption', 'vemo_cv: ''Kernels'' must be a cell array of Gram matrices.');
end
if ~isempty(K)
  error('vemo:badOption', 'vemo_cv: give either K or ''Kernels'', not both (K = [] with ''Kernels'').');
end
kernels = cell(1, numel(given));
for k = 1:numel(given)
  kernels{k} = vemo_check_gram(given{k}, who, sprintf('Kernels{%d}', k));
  if size(kernels{k}, 1) ~= size(kernels{1}, 1)
    error('vemo:badOption', 'vemo_cv: Kernels{%d} is %d x %d and Kernels{1} %d x %d.', ...
          k, size(kernels{k}, 1), size(kernels{k}, 1), size(kernels{1}, 1), size(kernels{1}, 1));
  end
end
end

function [sigmas, median_distance] = sigma_grid(grid, kind, X, factors)
% The widths to try: the grid given, checked, or the median distance of X
% times FACTORS; empty for a kernel without a width.  MEDIAN_DISTANCE is
% that of X (NaN without a width).
median_distance = NaN;
if ~strcmp(kind, 'rbf')
  if ~isempty(grid)
    error('vemo:badOption', 'vemo_cv: ''Sigma'' is a grid of RBF widths; the kernel ''%s'' has none.', kind);
  end
  sigmas = [];
  return;
end
if ~isempty(grid) && (~isnumeric(grid) || ~isreal(grid) || ~isvector(grid) || ...
                      ~all(isfinite(grid)) || ~all(grid > 0))
  error('vemo:badOption', 'vemo_cv: ''Sigma'' must be a vector of positive finite widths.');
end
median_distance = vemo_median_distance(X);
if isempty(grid)
  sigmas = median_distance * factors;
else
  sigmas = double(grid(:)');
end
end

function lambdas = lambda_grid(grid, who)
% The lambda grid as a row, each value checked.
if ~isnumeric(grid) || isempty(grid) || ~isvector(grid)
  error('vemo:badOption', 'vemo_cv: ''Lambda'' must be a non-empty vector of constants.');
end
lambdas = zeros(1, numel(grid));
for j = 1:numel(grid)
  lambdas(j) = vemo_check_lambda(grid(j), who);
end
end
