## vemo_host_bench ("kernel", N, d, reps)
## vemo_host_bench ("cv", N, C, reps)
## vemo_host_bench ("cv_methods", N, C)
## vemo_host_bench ("cv_memory", N, d)
## vemo_host_bench ("cv_digits", source_dir)
## vemo_host_bench ("grid_edges", source_dir, seeds)
## vemo_host_bench ("flatten", source_dir, seeds, draws)
##
## Run from the build tree's top folder (where the modules and the host
## functions are) with this folder on the path.
##
## "kernel": vemo_kernel (X, [], "rbf", sigma) for N points in d dimensions
## against the one-liner exp (-(sq + sq' - 2*X*X') / (2*sigma^2)): time
## (median of reps interleaved runs) and the peak resident memory each
## needs beyond the memory held before it starts, with K itself counted.
##
## "cv": vemo_cv over 5 folds and 8 values of lambda on N points of C
## classes, against the same 41 vemo_train calls made directly on the same
## fold matrices (40 fold trainings, each fold's grid from the largest
## lambda down with warm starts, and the final model on all points): the
## share of vemo_cv's time spent inside vemo_train (medians of reps
## interleaved runs), and the same share within one run under the profiler.
##
## "cv_methods": vemo_cv with its defaults (the converging method, warm
## starts along the lambda grid) against vemo_cv with 'Method' 'schedule'
## (the module's fixed schedule from a cold start, as vemo_cv trained
## before it had the converging method) on the benchmarks' problem
## (tests/support/gram_problem.m) of N points and C classes, in one run:
## time, chosen lambda and CV error.  Then, on the folds vemo_cv used,
## every fold training of the grid made twice by the converging method,
## from 0 and from the previous lambda's solution: time, Newton
## iterations, products with K, held-out labels that differ and the
## largest difference of a held-out point's log-loss.
##
## "cv_memory": vemo_cv on N raw points in d dimensions (two classes),
## RBF kernel, its default 5 widths x 8 lambda: the peak resident memory
## beyond what the process held before the call (X included there), in
## MiB and in N x N Gram matrices.
##
## "cv_digits": the digits split of examples/digits_demo.m (every third
## image of each class a test image) under the source tree source_dir,
## raw pixels given to vemo_cv with the linear kernel (standardised with
## the training statistics), lambda chosen by vemo_cv's defaults and with
## 'Method' 'schedule': the chosen lambda, CV error, time and test accuracy.
## "grid_edges": the README's five lines on its made-up data, with
## randn ("seed", s) and rand ("seed", s) set before the data lines, for
## each s of seeds, and the three demos of source_dir/examples as they
## run: the vemo:gridEdge warnings of each (vemo_cv's own; vemo_weights
## keeps those of its classifier to itself), the width and lambda chosen,
## the grids tried.
##
## "flatten": the two shift demos over several data sets
## (covariate_shift_demo over the randn states seeds, real_data_shift_demo
## over its draws): mean test accuracy with the 'auto' weights as they
## are (gamma 1), unweighted with lambda by importance-weighted
## cross-validation (gamma 0) and with 'Flatten' 'auto', and how far
## 'auto' lies below the better of the two.
function vemo_host_bench (mode, varargin)
  switch (mode)
    case "kernel"
      kernel_bench (varargin{:});
    case "cv"
      cv_bench (varargin{:});
    case "cv_methods"
      cv_methods_bench (varargin{:});
    case "cv_memory"
      cv_memory_bench (varargin{:});
    case "cv_digits"
      cv_digits_bench (varargin{:});
    case "grid_edges"
      grid_edges_bench (varargin{:});
    case "flatten"
      flatten_bench (varargin{:});
    otherwise
      error ("vemo_host_bench: unknown mode %s", mode);
  endswitch
endfunction

function kernel_bench (N, d, reps)
  randn ("state", 1);
  X = randn (N, d);
  sigma = sqrt (d);
  k_mib = 8 * N ^ 2 / 2 ^ 20;
  t = zeros (2, reps);
  extra = zeros (2, reps);
  for r = 1:reps
    for v = 1:2
      K = [];
      reset_peak ();
      holding = status_kib ("VmRSS");
      tic;
      if (v == 1)
        K = vemo_kernel (X, [], "rbf", sigma);
      else
        sq = sum (X .^ 2, 2);
        K = exp (-(sq + sq' - 2 * X * X') / (2 * sigma ^ 2));
      endif
      t(v, r) = toc;
      extra(v, r) = (status_kib ("VmHWM") - holding) / 1024;
      if (v == 1)
        K1 = K;
      endif
    endfor
  endfor
  gap = max (abs (K1(:) - K(:)));
  printf ("RBF Gram matrix, N = %d, d = %d (K is %.0f MiB), median of %d runs:\n", N, d, k_mib, reps);
  printf ("  %-12s %8s %14s\n", "", "time s", "peak MiB");
  printf ("  %-12s %8.2f %14.0f\n", "vemo_kernel", median (t(1, :)), max (extra(1, :)));
  printf ("  %-12s %8.2f %14.0f\n", "one-liner", median (t(2, :)), max (extra(2, :)));
  printf ("  time vemo_kernel / one-liner %.2f, peak memory %.2f; exactly symmetric: %d; max |difference| %.1e\n", ...
          median (t(1, :)) / median (t(2, :)), max (extra(1, :)) / max (extra(2, :)), ...
          isequal (K1, K1'), gap);
endfunction

function cv_bench (N, C, reps)
  randn ("state", 2);
  labels = mod ((0:N-1)', C) + 1;
  X = randn (N, 8) + 0.7 * labels;
  K = vemo_kernel (X, [], "rbf", 2);
  grid = 10 .^ (-6:1);
  t_cv = zeros (1, reps);
  t_train = zeros (1, reps);
  ## Once untimed, so that the functions are read and parsed before.
  vemo_cv (K(1:30, 1:30), labels(1:30), "Lambda", 1);
  for r = 1:reps
    tic;
    [best, scores] = vemo_cv (K, labels, "Lambda", grid, "Folds", 5);
    t_cv(r) = toc;
    ## The same trainings, made directly.
    d = vemo_train ("defaults");
    t = 0;
    for f = 1:5
      tr = find (best.folds != f);
      w = ones (numel (tr), 1) / N;
      w = w / sum (w);
      Ktr = K(tr, tr);
      opts = converge_options (d);
      for lambda = sort (grid, "descend")
        tic; [alpha, info] = vemo_train (Ktr, labels(tr), lambda, d.newton, w, opts); t += toc;
        opts.Start = alpha;
      endfor
    endfor
    tic; vemo_train (K, labels, best.lambda, d.newton, ones (N, 1) / N, converge_options (d)); t += toc;
    t_train(r) = t;
  endfor
  ## One more run under Octave's profiler, which times the calls of
  ## vemo_train inside that very run (the two sides above run at different
  ## moments, which a busy machine can make differ).
  profile clear;
  profile on;
  tic;
  vemo_cv (K, labels, "Lambda", grid, "Folds", 5);
  t_profiled = toc;
  profile off;
  table = profile ("info").FunctionTable;
  inside = sum ([table(strcmp ({table.FunctionName}, "vemo_train")).TotalTime]);
  printf ("vemo_cv, N = %d, C = %d, 5 folds x 8 lambda (10^-6 .. 10), median of %d runs:\n", N, C, reps);
  printf ("  vemo_cv %.2f s; the same 41 vemo_train calls %.2f s; share inside vemo_train %.1f%%\n", ...
          median (t_cv), median (t_train), 100 * median (t_train) / median (t_cv));
  printf ("  profiled run: %.2f s, of which inside vemo_train %.2f s = %.1f%%\n", ...
          t_profiled, inside, 100 * inside / t_profiled);
endfunction


## The module's options as vemo_cv passes them with its defaults.
function opts = converge_options (d)
  opts = struct ("Method", "converge", "Tolerance", d.tolerance, ...
                 "MaxIterations", d.max_iterations, "Quiet", true);
endfunction

function cv_methods_bench (N, C)
  [K, labels] = gram_problem (N, C);
  ## Once untimed, so that the functions are read and parsed before.
  vemo_cv (K(1:30, 1:30), labels(1:30), "Lambda", 1, "Verbose", 0);
  tic;
  [old, old_scores] = vemo_cv (K, labels, "Method", "schedule", "Verbose", 0);
  t_old = toc;
  tic;
  [new, new_scores] = vemo_cv (K, labels, "Verbose", 0);
  t_new = toc;
  printf ("vemo_cv, N = %d, C = %d, 5 folds x 8 lambda (10^-6 .. 10), one run each:\n", N, C);
  printf ("  %-34s %8s %10s %10s %10s\n", "", "time s", "lambda", "CV error", "logloss");
  printf ("  %-34s %8.2f %10g %10.5f %10.5f\n", "'Method' 'schedule', cold starts", t_old, ...
          old.lambda, old.error, old.logloss);
  printf ("  %-34s %8.2f %10g %10.5f %10.5f\n", "defaults: 'converge', warm starts", t_new, ...
          new.lambda, new.error, new.logloss);
  printf ("  time defaults / schedule %.3f; final model status %s, gap %.2e\n", t_new / t_old, ...
          new.model.info.status, new.model.info.gap);

  ## Warm against cold starts of the converging method on the same folds.
  d = vemo_train ("defaults");
  grid = sort (new_scores.lambda', "descend");
  changed = 0;
  worst = 0;
  worst_pooled = 0;
  time = zeros (1, 2);
  iterations = zeros (1, 2);
  products = zeros (1, 2);
  statuses = {};
  for f = 1:max (new.folds)
    tr = find (new.folds != f);
    te = find (new.folds == f);
    w = ones (numel (tr), 1) / numel (tr);
    Ktr = K(tr, tr);
    Kte = K(tr, te);
    warm = converge_options (d);
    for lambda = grid
      tic; [a_cold, i_cold] = vemo_train (Ktr, labels(tr), lambda, d.newton, w, converge_options (d)); time(1) += toc;
      tic; [a_warm, i_warm] = vemo_train (Ktr, labels(tr), lambda, d.newton, w, warm); time(2) += toc;
      warm.Start = a_warm;
      iterations += [i_cold.iterations, i_warm.iterations];
      products += [i_cold.products, i_warm.products];
      statuses = [statuses, {i_cold.status, i_warm.status}];
      [P_cold, c_cold] = vemo_predict (a_cold, Kte);
      [P_warm, c_warm] = vemo_predict (a_warm, Kte);
      changed += sum (c_cold != c_warm);
      at = sub2ind (size (P_cold), labels(te)', 1:numel (te));
      l_cold = -log (max (P_cold(at), realmin));
      l_warm = -log (max (P_warm(at), realmin));
      worst = max (worst, max (abs (l_cold - l_warm)));
      worst_pooled = max (worst_pooled, abs (mean (l_cold) - mean (l_warm)));
    endfor
  endfor
  [names, ~, k] = unique (statuses);
  counts = accumarray (k(:), 1)';
  printf ("  the converging method from 0 and from the previous lambda, %d fold trainings each:\n", ...
          numel (grid) * max (new.folds));
  printf ("  %-12s %8s %11s %10s\n", "start", "time s", "iterations", "products");
  printf ("  %-12s %8.2f %11d %10d\n", "cold (0)", time(1), iterations(1), products(1));
  printf ("  %-12s %8.2f %11d %10d\n", "warm", time(2), iterations(2), products(2));
  printf ("  held-out labels that differ: %d of %d; largest log-loss difference of a point %.2e, of a fold's mean %.2e\n", ...
          changed, numel (grid) * N, worst, worst_pooled);
  printf ("  statuses: %s\n", strjoin (cellfun (@(n, c) sprintf ("%s %d", n, c), names, num2cell (counts), ...
                                                  "UniformOutput", false), ", "));
endfunction

function cv_memory_bench (N, d)
  randn ("state", 3);
  X = randn (N, d);
  labels = 1 + (sum (X(:, 1:2), 2) + 0.5 * randn (N, 1) > 0);
  k_mib = 8 * N ^ 2 / 2 ^ 20;
  warning ("off", "vemo:gridEdge", "local");
  reset_peak ();
  holding = status_kib ("VmRSS");
  tic;
  [best, scores] = vemo_cv (X, labels, "Kernel", "rbf", "Verbose", 0);
  t = toc;
  extra = (status_kib ("VmHWM") - holding) / 1024;
  printf ("vemo_cv on raw points, N = %d, d = %d, %d widths x %d lambda, 5 folds (K is %.1f MiB):\n", ...
          N, d, numel (unique (scores.sigma)), numel (unique (scores.lambda)), k_mib);
  printf ("  took %.1f s; peak resident memory beyond the points held before: %.1f MiB = %.2f Gram matrices\n", ...
          t, extra, extra / k_mib);
  printf ("  chose sigma %.3g, lambda %g, CV error %.4f\n", best.sigma, best.lambda, best.error);
endfunction

function cv_digits_bench (source_dir)
  [X, labels, test] = digits_split (source_dir);
  train = find (! test);
  test = find (test);
  printf ("digits, linear kernel on standardised pixels, %d training and %d test images, lambda by vemo_cv:\n", ...
          numel (train), numel (test));
  printf ("  %-34s %8s %10s %10s %14s\n", "", "time s", "lambda", "CV error", "test accuracy");
  runs = {"defaults: 'converge', warm starts", {}; "'Method' 'schedule'", {"Method", "schedule"}};
  for i = 1:rows (runs)
    tic;
    best = vemo_cv (X(train, :), labels(train), "Kernel", "linear", "Verbose", 0, runs{i, 2}{:});
    t = toc;
    accuracy = mean (vemo_classify (best.model, X(test, :)) == labels(test));
    printf ("  %-34s %8.2f %10g %10.4f %13.2f%%\n", runs{i, 1}, t, best.lambda, best.error, 100 * accuracy);
  endfor
endfunction

function grid_edges_bench (source_dir, seeds)
  edge = @(text) numel (strfind (text, " of its grid"));
  printf ("the README's lines, randn and rand seeded with s before the data lines:\n");
  printf ("  %4s %10s %10s %10s %10s %10s %9s\n", "s", "weights", "sigma/med", "widths", "lambda", ...
          "lambdas", "gridEdge");
  total = 0;
  for s = seeds
    randn ("seed", s);
    rand ("seed", s);
    Xtrain = randn (400, 2);  ytrain = 1 + (Xtrain(:, 2) > Xtrain(:, 1) .^ 2 / 2 - 1);
    Xtest = 0.5 * randn (400, 2) + [1.5 0];
    [w, ~, info] = vemo_weights (Xtrain, Xtest, "Verbose", 0);
    best = []; scores = [];
    text = evalc ("[best, scores] = vemo_cv (Xtrain, ytrain, 'Kernel', 'rbf', 'Weights', w, 'Verbose', 0);");
    labels = vemo_classify (best.model, Xtest);
    widths = unique (scores.sigma);
    [~, median_width] = vemo_kernel ((Xtrain - mean (Xtrain)) ./ std (Xtrain));
    total += edge (text);
    printf ("  %4d %10s %10.3g %10d %10g %10d %9d\n", s, info.method, best.sigma / median_width, ...
            numel (widths), best.lambda, numel (unique (scores.lambda)), edge (text));
  endfor
  printf ("  vemo:gridEdge warnings over %d seeds: %d\n", numel (seeds), total);
  addpath (fullfile (source_dir, "examples"));
  printf ("the demos as they run:\n");
  for demo = {"digits_demo", "covariate_shift_demo", "real_data_shift_demo"}
    text = evalc (demo{1});
    printf ("  %-22s vemo:gridEdge warnings: %d\n", demo{1}, edge (text));
  endfor
endfunction

function flatten_bench (source_dir, seeds, draws)
  addpath (fullfile (source_dir, "examples"));
  demos = {"covariate_shift_demo", sprintf("randn states %d..%d", seeds(1), seeds(end)), seeds
           "real_data_shift_demo", sprintf("%d draws", draws), draws};
  printf ("mean test accuracy with the 'auto' weights of vemo_weights, lambda by vemo_cv's defaults:\n");
  printf ("  %-22s %-18s %9s %9s %14s %22s %9s\n", "demo", "over", "gamma 0", "gamma 1", ...
          "Flatten auto", "auto - better of 0, 1", "gridEdge");
  for i = 1:rows (demos)
    A = []; names = {};
    text = evalc (sprintf ("[~, A, names] = %s ([], demos{i, 3});", demos{i, 1}));
    one = find (strncmp (names, "auto (", 6));
    zero = find (strcmp (names, "auto, Flatten 0"));
    auto = find (strcmp (names, "auto, Flatten 'auto'"));
    m = 100 * mean (A, 1);
    printf ("  %-22s %-18s %8.2f%% %8.2f%% %13.2f%% %21.2f %9d\n", demos{i, 1}, demos{i, 2}, m(zero), ...
            m(one), m(auto), m(auto) - max (m(zero), m(one)), numel (strfind (text, " of its grid")));
  endfor
endfunction
