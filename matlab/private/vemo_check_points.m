function X = vemo_check_points(X, who, name, min_points)
%VEMO_CHECK_POINTS A matrix of points, one a row, or an error.
%   X = VEMO_CHECK_POINTS(X, WHO, NAME, MIN_POINTS) answers X as a full
%   double matrix after checking that it is a real numeric (or logical)
%   matrix of at least MIN_POINTS rows (0 allows none) and one column, with
%   no NaN or Inf.  Refusals raise 'vemo:badInput', naming WHO and NAME.
if ~(isnumeric(X) || islogical(X)) || ~isreal(X) || ndims(X) ~= 2 || ...
    size(X, 1) < min_points || size(X, 2) < 1
  if min_points == 0
    error('vemo:badInput', '%s: %s must be a real numeric matrix of at least one column, one point a row.', ...
          who, name);
  elseif min_points == 1
    error('vemo:badInput', '%s: %s must be a real, non-empty numeric matrix, one point a row.', ...
          who, name);
  end
  error('vemo:badInput', '%s: %s must be a real numeric matrix of at least %d points, one a row.', ...
        who, name, min_points);
end
X = double(full(X));
if ~all(isfinite(X(:)))
  error('vemo:badInput', '%s: %s has NaN or Inf entries.', who, name);
end
end
