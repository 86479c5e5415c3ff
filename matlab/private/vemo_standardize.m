function [Z, center, scale] = vemo_standardize(X, center, scale)
%VEMO_STANDARDIZE Columns centred and scaled by the training statistics.
%   [Z, CENTER, SCALE] = VEMO_STANDARDIZE(X) centres each column of X by
%   its mean and divides it by its standard deviation; a constant column
%   (and one whose spread is below what a double resolves) is centred by
%   its value and kept at 0, scale 1.  CENTER and SCALE are 1 x d.  A
%   column whose sum of squares would overflow or underflow has its
%   standard deviation computed on the column divided by its largest
%   deviation, so that any finite X is standardised.  Memory: Z beside X,
%   and temporaries of one column.
%   Z = VEMO_STANDARDIZE(X, CENTER, SCALE) applies the same map to other
%   points, say new ones; with CENTER empty, Z is X.
if nargin == 1
  % Column by column, so that no temporary of X's size is made.
  d = size(X, 2);
  center = zeros(1, d);
  scale = zeros(1, d);
  for k = 1:d
    center(k) = mean(X(:, k));
    scale(k) = std(X(:, k), 0, 1);
  end
  constant = max(X, [], 1) == min(X, [], 1);
  extreme = ~constant & ~(isfinite(scale) & scale > sqrt(realmin));
  if any(extreme)
    D = X(:, extreme) - center(extreme);
    top = max(abs(D), [], 1);
    scale(extreme) = std(D ./ top, 0, 1) .* top;
  end
  constant = constant | ~(scale > 0);
  center(constant) = X(1, constant);
  scale(constant) = 1;
end
if isempty(center)
  Z = X;
  return;
end
Z = X;
for k = 1:size(X, 2)
  Z(:, k) = (X(:, k) - center(k)) ./ scale(k);
end
end
