## L = training_objective (K, y, lambda, w, alpha)
##
## The training objective of coefficients alpha (C x N) on the Gram matrix
## K, labels y and weights w:
##   sum_j w_j (-log P(y_j, j)) + 1/2 tr(Q alpha K alpha'),
## Q = (lambda/N) Y Y' for the one-hot labels Y.
function L = training_objective (K, y, lambda, w, alpha)
  [C, N] = size (alpha);
  F = alpha * K;
  m = max (F, [], 1);
  lse = m + log (sum (exp (F - m), 1));
  own = F(sub2ind ([C, N], y(:).', 1:N));
  Y = zeros (C, N);
  Y(sub2ind ([C, N], y(:).', 1:N)) = 1;
  Q = lambda / N * (Y * Y.');
  L = sum (w(:).' .* (lse - own)) + 0.5 * sum (sum ((Q * alpha) .* F));
endfunction
