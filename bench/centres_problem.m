## [X, y] = centres_problem (N, seed)
##
## The benchmarks' problem for models on centres: N points of 20 features,
## each N(0, 1), in 5 balanced classes with non-linear boundaries: the
## class is the quintile of the score
##   s = sin(2 x1) + x2 x3 + cos(x4 + x5) + 0.5 x6^2 - |x7| + 0.3 x8 x9 x10
## (features 11..20 are noise), so that every class holds N / 5 points (one
## more for the first N mod 5). The points come from Octave's randn in the
## state seed, reproducible in one Octave version.
function [X, y] = centres_problem (N, seed)
  randn ("state", seed);
  X = randn (N, 20);
  s = sin (2 * X(:, 1)) + X(:, 2) .* X(:, 3) + cos (X(:, 4) + X(:, 5)) + 0.5 * X(:, 6) .^ 2 ...
      - abs (X(:, 7)) + 0.3 * X(:, 8) .* X(:, 9) .* X(:, 10);
  [~, order] = sort (s);
  y = zeros (N, 1);
  y(order) = floor ((0:N - 1)' * 5 / N) + 1;
endfunction
