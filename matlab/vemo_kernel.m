function [K, sigma] = vemo_kernel(X, Z, kind, sigma, varargin)
%VEMO_KERNEL Gram and cross-kernel matrices for VEMO_FIT and VEMO_CLASSIFY.
%
%   K = VEMO_KERNEL(X)                  RBF Gram matrix of the rows of X
%   K = VEMO_KERNEL(X, Z)               RBF kernel between rows of X and Z
%   K = VEMO_KERNEL(X, Z, 'rbf')
%   K = VEMO_KERNEL(X, Z, 'rbf', SIGMA)
%   K = VEMO_KERNEL(X, Z, 'linear')
%   K = VEMO_KERNEL(X, Z, KIND, SIGMA, 'Standardize', TF)
%   [K, SIGMA] = VEMO_KERNEL(...)       also the width used
%
%   X is N x d and Z is M x d (one point a row); K is N x M with
%   K(i,j) = k(X(i,:), Z(j,:)).  Give Z = [] (or Z = X) for the N x N Gram
%   matrix of X itself, which is then exactly symmetric, bit for bit, with
%   ones on the diagonal for 'rbf'.  Only a literal [] (0 x 0) means "the
%   points of X": a Z of zero rows, zeros(0, d), is zero new points and
%   gives the N x 0 matrix.
%
%   Kernels (the kind is a char array or a string scalar, any case):
%     'rbf'     exp(-|x - z|^2 / (2 SIGMA^2)).  Without SIGMA (or with
%               SIGMA = []), SIGMA is the median distance between distinct
%               pairs of points of X alone (taken over an evenly spaced
%               subsample of at most 1000 of them, so that it costs little
%               for large N); 1 when that median is 0.  Z plays no part in
%               it, so VEMO_KERNEL(X, []) and VEMO_KERNEL(X, Z) use the same
%               SIGMA: the Gram matrix of the training points and their
%               kernel values against new points match.  The median rule
%               needs at least two points in X.
%     'linear'  X * Z' + 1.  SIGMA is not used and is answered as [].
%
%   Options (a name-value pair after the positional inputs; it may also
%   take the place of KIND or SIGMA, which then have their defaults):
%     'Standardize'  false (default): X and Z are used as they are.  true:
%               each column of X is centred by its mean and divided by its
%               standard deviation over the rows of X (a constant column
%               is kept at 0), and Z is mapped with the same statistics of
%               X, as VEMO_FIT and VEMO_CV do with raw points.
%
%   The scale of SIGMA.  SIGMA is a distance between the points as the
%   kernel sees them: X and Z as given, or with 'Standardize' true the
%   standardised points.  VEMO_FIT and VEMO_CV standardise raw points by
%   default, so a width for them is measured on that scale, and
%     [K, sigma] = vemo_kernel(X, [], 'rbf', [], 'Standardize', true)
%   gives the Gram matrix and the median width that VEMO_FIT(X, LABELS,
%   'Kernel', 'rbf') trains on, bit for bit.  On raw features of very
%   different ranges the two scales differ by orders of magnitude.
%
%   Scale: the squared distances |x|^2 + |z|^2 - 2 x.z must be finite, so
%   the coordinates may reach at most sqrt(realmax / (4 d)) in magnitude
%   (about 6.7e153 / sqrt(d)).  For 'rbf' the squared distances at the
%   scale of SIGMA must be normal numbers: SIGMA may not be below
%   sqrt(realmin / eps), about 1e-146, and with the median rule neither may
%   the largest coordinate (unless all are 0).  Points or widths beyond
%   these are refused before any work, with the factor to rescale by.
%
%   Memory: besides K itself, the work needs blocks of at most about 2 MB
%   (no N x N x d temporaries and no second N x M matrix), so N in the tens
%   of thousands needs little more than the 8 N M bytes of K.  The squared
%   distances are computed block by block with matrix products, and
%   negative values from rounding are set to 0.
%
%   Inputs are real, finite numeric matrices (single is converted to
%   double); K is double.  Errors are raised with identifiers
%   'vemo:badInput' (X or Z not a real finite matrix, or a different number
%   of columns), 'vemo:badKind' (unknown kind), 'vemo:badSigma' (SIGMA not
%   a positive finite scalar), 'vemo:tooFewPoints' (the median rule on a
%   single point), 'vemo:badScale' (points or SIGMA beyond the scale
%   above) and 'vemo:badOption' (an unknown option, or a 'Standardize'
%   that is not true or false).
%
%   Example:
%     X = randn(200, 5);  Xt = randn(50, 5);
%     [K, sigma] = vemo_kernel(X, [], 'rbf');   % 200 x 200, median width
%     Kt = vemo_kernel(X, Xt, 'rbf', sigma);    % 200 x 50 kernel values for Xt
%     model = vemo_fit(K, y);
%     labels = vemo_classify(model, Kt);
%   on features of different scales, standardised by the statistics of X:
%     Ks = vemo_kernel(X, [], 'rbf', [], 'Standardize', true);
%     Kts = vemo_kernel(X, Xt, 'rbf', [], 'Standardize', true);
%
%   See also VEMO_FIT, VEMO_CLASSIFY, VEMO_CV, VEMO_WEIGHTS.

who = 'vemo_kernel';
if nargin < 1
  error('vemo:badInput', 'vemo_kernel: give the points X (one a row).');
end
args = varargin;
if nargin >= 4
  args = [{sigma}, args];
end
if nargin >= 3
  args = [{kind}, args];
end
% The options begin at the first of the third and fourth inputs that is
% their name.
first = find(cellfun(@is_option_name, args(1:min(2, end))), 1);
if isempty(first)
  first = numel(args(1:min(2, end))) + 1;
end
opts = vemo_options(struct('Standardize', false), args(first:end), who);
positional = [args(1:first - 1), {[], []}];
[kind, sigma] = positional{1:2};
if nargin < 2
  Z = [];
end
if isempty(kind)
  kind = 'rbf';
end
tf = opts.Standardize;
if ~(islogical(tf) || isnumeric(tf)) || ~isscalar(tf) || ~(tf == 0 || tf == 1)
  error('vemo:badOption', 'vemo_kernel: ''Standardize'' is true or false.');
end
X = vemo_check_points(X, who, 'X', 1);
same = isnumeric(Z) && isequal(size(Z), [0 0]);
if ~same
  Z = vemo_check_points(Z, who, 'Z', 0);
  vemo_check_dimensions(X, Z, who, 'X', 'Z');
  same = isequal(X, Z);
end
if tf
  [X, center, scale] = vemo_standardize(X);
  if ~same
    Z = vemo_standardize(Z, center, scale);
  end
end
if same
  Z = X;
end
kernel = kernel_of(kind);
top = max(abs([X(:); Z(:)]));
vemo_check_scale(top, size(X, 2), who, 'the points');
if ~kernel.width
  sigma = [];
elseif isempty(sigma)
  if size(X, 1) < 2
    error('vemo:tooFewPoints', ...
          'vemo_kernel: the median rule needs at least 2 points in X, and X has 1; give SIGMA.');
  end
  vemo_check_scale(top, size(X, 2), who, 'the points', true);
  sigma = vemo_median_distance(X);
  vemo_check_width(sigma, who, 'the median distance SIGMA');
else
  if ~isnumeric(sigma) || ~isreal(sigma) || ~isscalar(sigma) || ~isfinite(sigma) || sigma <= 0
    error('vemo:badSigma', 'vemo_kernel: SIGMA must be a positive finite scalar.');
  end
  sigma = double(sigma);
  vemo_check_width(sigma, who, 'SIGMA');
end

N = size(X, 1);
M = size(Z, 1);
K = zeros(N, M);
sx = sum(X .^ 2, 2);
sz = sum(Z .^ 2, 2)';
% Columns per block: about 2^18 entries of K a block, whose temporaries
% stay in cache and add little to the peak beyond K.
width = max(1, min(M, floor(2^18 / max(N, 1))));
for c0 = 1:width:M
  c = c0:min(M, c0 + width - 1);
  if same
    % Rows from the block's first column down; the rows above it are the
    % transposes of blocks already made.
    r = c0:N;
    K(r, c) = kernel.block(X(r, :), Z(c, :), sx(r), sz(c), sigma);
    n = numel(c);
    D = K(c, c);
    D = tril(D) + tril(D, -1)';
    if ~isempty(kernel.diagonal)
      D(1:n + 1:end) = kernel.diagonal;
    end
    K(c, c) = D;
    if c0 > 1
      K(1:c0 - 1, c) = K(c, 1:c0 - 1)';
    end
  else
    K(:, c) = kernel.block(X, Z(c, :), sx, sz(c), sigma);
  end
end
end

function tf = is_option_name(x)
% Whether X is the text 'Standardize' (any case; a char row or a string
% scalar), where the options begin.
if isa(x, 'string') && isscalar(x)
  x = char(x);
end
tf = ischar(x) && strcmpi(x, 'standardize');
end

function kernel = kernel_of(kind)
% The entry of the kernel table named by KIND (a char array or a string
% scalar, any case).  Each entry holds whether the kernel has a width, the
% function that computes a block of kernel values, and the value of the
% Gram matrix's diagonal when it is the same for every point ([] if not).
table = struct( ...
  'rbf', struct('width', true, 'block', @rbf_block, 'diagonal', 1), ...
  'linear', struct('width', false, 'block', @linear_block, 'diagonal', []));
if isa(kind, 'string') && isscalar(kind)
  kind = char(kind);
end
names = fieldnames(table);
hit = [];
if ischar(kind) && (isrow(kind) || isempty(kind))
  hit = find(strcmpi(kind, names));
end
if isempty(hit)
  error('vemo:badKind', 'vemo_kernel: the kernel is ''rbf'' or ''linear''.');
end
kernel = table.(names{hit});
end

function B = rbf_block(A, Zc, sa, sz, sigma)
% RBF kernel values between the rows of A and of Zc, from their squared
% norms SA (a column) and SZ (a row).
B = exp(max(sa + sz - 2 * (A * Zc'), 0) * (-1 / (2 * sigma ^ 2)));
end

function B = linear_block(A, Zc, ~, ~, ~)
% Linear kernel values between the rows of A and of Zc.
B = A * Zc' + 1;
end
