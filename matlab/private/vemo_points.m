function [X, center, scale] = vemo_points(X, standardize, who)
%VEMO_POINTS Training points checked and, when asked, standardised.
%   [X, CENTER, SCALE] = VEMO_POINTS(X, STANDARDIZE, WHO) answers the N x d
%   training points as a full double matrix, standardised by
%   VEMO_STANDARDIZE when STANDARDIZE is true (CENTER and SCALE empty when
%   it is false).  Fewer than 3 points raise 'vemo:tooSmall', other bad
%   points 'vemo:badInput'.
X = vemo_check_points(X, who, 'X', 1);
if size(X, 1) < 3
  error('vemo:tooSmall', '%s: X has %d points; training needs at least 3.', who, size(X, 1));
end
center = [];
scale = [];
if standardize
  [X, center, scale] = vemo_standardize(X);
end
end
