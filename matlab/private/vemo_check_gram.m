function K = vemo_check_gram(K, who, name)
%VEMO_CHECK_GRAM A Gram matrix as the trainer needs it, or an error.
%   K = VEMO_CHECK_GRAM(K, WHO, NAME) answers K as a full double matrix
%   after checking that it is a real numeric (or logical) square matrix of
%   at least 3 rows, finite, and symmetric to a relative tolerance:
%   |K(i,j) - K(j,i)| at most sqrt(eps) times the largest |K(i,j)|
%   (sqrt(eps('single')) for a single input).  Integer and logical entries
%   are taken at their values.  NAME names K in the messages.
if ~(isnumeric(K) || islogical(K)) || ~isreal(K) || ndims(K) ~= 2 || isempty(K)
  error('vemo:badGram', '%s: %s must be a real, non-empty numeric matrix.', who, name);
end
if size(K, 1) ~= size(K, 2)
  error('vemo:notSquare', '%s: %s is %d x %d; a Gram matrix is square.', ...
        who, name, size(K, 1), size(K, 2));
end
N = size(K, 1);
if N < 3
  error('vemo:tooSmall', '%s: %s is %d x %d; training needs at least 3 points.', who, name, N, N);
end
if isa(K, 'single')
  tol = sqrt(eps('single'));
else
  tol = sqrt(eps);
end
K = double(full(K));
if ~all(isfinite(K(:)))
  error('vemo:notFinite', '%s: %s has NaN or Inf entries.', who, name);
end
scale = max(abs(K(:)));
% Column blocks against the matching row blocks: no N x N temporary.
width = max(1, floor(2^20 / N));
for c0 = 1:width:N
  c = c0:min(N, c0 + width - 1);
  gap = max(max(abs(K(:, c) - K(c, :)')));
  if gap > tol * scale
    error('vemo:notSymmetric', ...
          '%s: %s is not symmetric: entries differ from their transposes by up to %g (largest entry %g).', ...
          who, name, gap, scale);
  end
end
end
