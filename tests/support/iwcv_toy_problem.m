## [Xtr, ytr, Xte, yte, ratio] = iwcv_toy_problem (seed)
##
## The covariate-shift toy of importance-weighted cross-validation: 500
## training points from 1/2 N((-2, 3), diag(1, 2)) + 1/2 N((2, 3), diag(1, 2))
## and 500 test points from 1/2 N((0, -1), I) + 1/2 N((4, -1), I), labelled
## 2 where x2 > sin(x1) / 2 + x1^2 / 4 - 1 and 1 elsewhere, a tenth of the
## labels of either sample flipped. ratio is the true density ratio
## p_test / p_train at the training points. Octave's randn and rand in the
## state seed.
function [Xtr, ytr, Xte, yte, ratio] = iwcv_toy_problem (seed)
  randn ("state", seed);
  rand ("state", seed);
  n = 500;
  Xtr = [randn(n, 1), sqrt(2) * randn(n, 1)] + [2 * (2 * (rand (n, 1) < 0.5) - 1), 3 * ones(n, 1)];
  Xte = randn (n, 2) + [4 * (rand (n, 1) < 0.5), -ones(n, 1)];
  ytr = labels (Xtr);
  yte = labels (Xte);
  ratio = test_density (Xtr) ./ train_density (Xtr);
endfunction

function y = labels (X)
  y = 1 + (X(:, 2) > 0.5 * sin (X(:, 1)) + 0.25 * X(:, 1) .^ 2 - 1);
  flip = rand (rows (X), 1) < 0.1;
  y(flip) = 3 - y(flip);
endfunction

function p = gauss (X, mu, v)
  p = exp (-0.5 * sum ((X - mu) .^ 2 ./ v, 2)) / (2 * pi * sqrt (prod (v)));
endfunction

function p = train_density (X)
  p = 0.5 * gauss (X, [-2 3], [1 2]) + 0.5 * gauss (X, [2 3], [1 2]);
endfunction

function p = test_density (X)
  p = 0.5 * gauss (X, [0 -1], [1 1]) + 0.5 * gauss (X, [4 -1], [1 1]);
endfunction
