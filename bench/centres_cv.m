## centres_cv (build_dir, N, case_name)
##
## vemo_cv on centres with its default grids (5 widths x 8 lambdas x 5
## folds, extended where the rule of its help says), m centres, RBF:
##   "bench"  the problem of centres_problem (20 features, 5 classes),
##            seed 2, m = 2000;
##   "user"   N points of 10 features, each N(0, 1), 4 balanced classes,
##            the class the quartile of sin(2 x1) + x2 x3 + cos(x4 + x5)
##            + 0.5 x6^2 - |x7| + 0.3 x8 x9 x10, seed 4, m = 1000; then
##            one vemo_fit at the chosen width and lambda, and the ratio.
## Prints the seconds, the settings tried and the choice.
## Run pinned to 13 processors, for instance:
##   VEMO_NUM_THREADS=13 taskset -c 2-14 octave-cli --eval \
##     "addpath('bench'); centres_cv('build', 200000, 'bench')"
function centres_cv (build_dir, N, case_name)
  addpath (build_dir);
  warning ("off", "vemo:notOptimal");
  if (strcmp (case_name, "bench"))
    [X, y] = centres_problem (N, 2);
    m = 2000;
  else
    randn ("state", 4);
    X = randn (N, 10);
    s = sin (2 * X(:, 1)) + X(:, 2) .* X(:, 3) + cos (X(:, 4) + X(:, 5)) + 0.5 * X(:, 6) .^ 2 ...
        - abs (X(:, 7)) + 0.3 * X(:, 8) .* X(:, 9) .* X(:, 10);
    [~, order] = sort (s);
    y = zeros (N, 1);
    y(order) = floor ((0:N - 1)' * 4 / N) + 1;
    m = 1000;
  endif
  t = tic;
  [best, scores] = vemo_cv (X, y, "Kernel", "rbf", "Centers", m, "Verbose", 1);
  seconds = toc (t);
  printf ("centres cv %s N=%d m=%d %d settings %.1f s best lambda %g sigma %.4g error %.4f logloss %.4f\n", ...
          case_name, N, m, numel (scores.error), seconds, best.lambda, best.model.sigma, best.error, ...
          best.logloss);
  if (strcmp (case_name, "user"))
    t = tic;
    model = vemo_fit (X, y, "Kernel", "rbf", "Centers", m, "Sigma", best.model.sigma, "Lambda", best.lambda);
    fit = toc (t);
    printf ("centres cv user: one vemo_fit at the choice %.1f s (%s); vemo_cv / vemo_fit %.1f\n", fit, ...
            model.info.status, seconds / fit);
  endif
endfunction
