## centres_scale (build_dir, N)
##
## vemo_fit on centres at scale, its own run (long): N points (default
## 1e7) of 10 features, each N(0, 1), in 5 balanced classes, the class the
## quintile of the score of centres_problem (which reads features 1..10
## only), RBF kernel of the median width, m = 2000 centres, lambda 1e-5,
## the module's default tolerance; K_nm (8 N m bytes) does not fit, so the
## module computes it in blocks at every product. Prints the seconds, the
## status, iterations and products, and the peak resident size beyond the
## size before the call (the points and labels already made) against the
## memory rule: the standardised copy of the points plus four C x N
## arrays, 8 (N d + 4 C N) bytes.
## Run alone, pinned to 13 processors:
##   VEMO_NUM_THREADS=13 taskset -c 2-14 octave-cli --eval \
##     "addpath('bench'); centres_scale('build')"
function centres_scale (build_dir, N)
  if (nargin < 2)
    N = 1e7;
  endif
  addpath (build_dir);
  d = 10;
  C = 5;
  m = 2000;
  lambda = 1e-5;
  randn ("state", 7);
  X = randn (N, d);
  s = sin (2 * X(:, 1)) + X(:, 2) .* X(:, 3) + cos (X(:, 4) + X(:, 5)) + 0.5 * X(:, 6) .^ 2 ...
      - abs (X(:, 7)) + 0.3 * X(:, 8) .* X(:, 9) .* X(:, 10);
  [~, order] = sort (s);
  clear s;
  y = zeros (N, 1);
  y(order) = floor ((0:N - 1)' * C / N) + 1;
  clear order;
  reset_peak ();
  before = status_kib ("VmRSS");
  t = tic;
  model = vemo_fit (X, y, "Kernel", "rbf", "Centers", m, "Lambda", lambda, "Verbose", true);
  seconds = toc (t);
  gib = (status_kib ("VmHWM") - before) / 2 ^ 20;
  rule = 8 * (N * d + 4 * C * N) / 2 ^ 30;
  info = model.info;
  printf ("centres scale N=%d d=%d m=%d C=%d lambda %g %s %.1f s peak %.2f GiB beyond the points (rule 8 (N d + 4 C N) = %.2f GiB) %s iterations %d products %d objective %.9f gap %.2g\n", ...
          N, d, m, C, lambda, info.storage, seconds, gib, rule, info.status, info.iterations, ...
          info.products, info.objective(end), info.gap);
endfunction
