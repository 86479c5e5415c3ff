## centres_folds_compare (build_dir, N, m)
##
## One width of cross-validation on centres, two ways, in one run: every
## fold along the 8 lambdas of vemo_cv's default grid in one module call
## (options.Folds, Centers, LambdaPath: K_nm made once, the folds in
## lockstep), against the fold-by-fold path (one vemo_train call a fold and
## lambda on the fold's rows, each from its solution of the lambda before).
## The problem of centres_problem (seed 2), sigma the median distance of
## the standardised points, the first m points the centres, 5 folds dealt
## in turn. Prints the seconds of each, the products, and the largest
## difference of the held-out probabilities.
##   VEMO_NUM_THREADS=13 taskset -c 2-14 octave-cli --eval \
##     "addpath('bench'); centres_folds_compare('build', 50000, 1000)"
function centres_folds_compare (build_dir, N, m)
  addpath (build_dir);
  [X, y] = centres_problem (N, 2);
  X = (X - mean (X)) ./ std (X);
  P = X(round (linspace (1, N, 1000)), :);
  sq = sum (P .^ 2, 2);
  sigma = median (sqrt (max (sq + sq' - 2 * (P * P'), 0))(tril (true (1000), -1)));
  Z = X(1:m, :);
  folds = mod ((0:N - 1)', 5) + 1;
  lambdas = 10 .^ (1:-1:-6);
  w = ones (N, 1) / N;
  t = tic;
  [alpha, info] = vemo_train (X, y, lambdas(1), [], w, struct ("Centers", Z, "Width", sigma, ...
                              "Folds", folds, "LambdaPath", lambdas));
  together = toc (t);
  t = tic;
  held = zeros (5, N, numel (lambdas));
  products = 0;
  for f = 1:5
    tr = folds != f;
    start = [];
    for l = 1:numel (lambdas)
      o = struct ("Centers", Z, "Width", sigma);
      if (! isempty (start))
        o.Start = start;
      endif
      [b, i2] = vemo_train (X(tr, :), y(tr), lambdas(l), [], w(tr) / sum (w(tr)), o);
      start = b;
      products += i2.products;
      K = exp (-(sum (Z .^ 2, 2) + sum (X(! tr, :) .^ 2, 2)' - 2 * Z * X(! tr, :)') / (2 * sigma ^ 2));
      S = b * K;
      E = exp (S - max (S));
      held(:, ! tr, l) = E ./ sum (E);
    endfor
  endfor
  alone = toc (t);
  printf ("centres folds N=%d m=%d 5 folds x 8 lambdas: one call %.1f s (%d products, passes serve all folds), fold by fold %.1f s (%d products): %.2f times; held-out probabilities differ by at most %.2g\n", ...
          N, m, together, sum (info.products(:)), alone, products, alone / together, ...
          max (abs (held(:) - info.heldout(:))));
endfunction
