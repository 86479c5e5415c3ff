## default_lambda (build_dir, Ns, scales, run_cv)
##
## vemo_fit's default lambda, scale / N, against the lambda (and sigma)
## vemo_cv chooses, on the problem of centres_problem (seed 1): the first N
## points train, the next 5000 test; models on 1000 centres where N is
## above 20000 (vemo_fit and vemo_cv alike, 'Centers' 1000). For each N
## one line per scale (vemo_fit with 'Lambda' scale / N, the median
## width) and, with run_cv (default true), one for vemo_cv's choice: test
## accuracy, lambda, sigma, seconds.
##   octave-cli --eval "addpath('bench'); default_lambda('build', [2000 20000 200000], [0.1 1 10])"
function default_lambda (build_dir, Ns, scales, run_cv)
  if (nargin < 4)
    run_cv = true;
  endif
  addpath (build_dir);
  for N = Ns
    [X, y] = centres_problem (N + 5000, 1);
    train = 1:N;
    test = N + (1:5000);
    extra = {};
    if (N > 20000)
      extra = {"Centers", 1000};
    endif
    for c = scales
      t = tic ();
      model = vemo_fit (X(train, :), y(train), "Kernel", "rbf", "Lambda", c / N, extra{:});
      s = toc (t);
      a = mean (vemo_classify (model, X(test, :)) == y(test));
      printf ("N %d fit lambda %g/N = %.3g sigma %.4g accuracy %.2f%% %.1f s status %s\n", N, c, ...
              c / N, model.sigma, 100 * a, s, model.info.status);
      fflush (stdout);
    endfor
    if (run_cv)
      t = tic ();
      best = vemo_cv (X(train, :), y(train), "Kernel", "rbf", "Verbose", 0, extra{:});
      s = toc (t);
      a = mean (vemo_classify (best.model, X(test, :)) == y(test));
      printf ("N %d cv lambda %.3g sigma %.4g accuracy %.2f%% %.1f s\n", N, best.lambda, ...
              best.sigma, 100 * a, s);
      fflush (stdout);
    endif
  endfor
endfunction
