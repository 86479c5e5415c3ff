## test_training (build_dir)
##
## The module's coefficients, called from Octave, against the training
## algorithm written out in plain Octave (tests/support/vemo_train_plain.m), for a table
## of calls covering the optional inputs, the options struct and the label
## forms.  The test problems are well conditioned, so two correct
## implementations agree to about 1e-12 even though Octave's BLAS rounds
## differently from ours.  Then the converging method (options.Method
## 'converge') against the objective computed here, and the settings query
## vemo_train ('defaults').
function test_training (build_dir)
  addpath (build_dir);
  tol = 1e-10;

  [K2c, y2c] = vemo_test_problem (12, 2, "rbf", 0.3);
  [K3c, y3c] = vemo_test_problem (16, 3, "rbf", 0.1);
  [Kl, yl] = vemo_test_problem (20, 2, "linear");
  ## Narrow kernels keep the problem with an empty class well conditioned.
  [Kn, yn] = vemo_test_problem (12, 2, "rbf", 0.1);
  N = numel (y2c);
  uniform = ones (N, 1) / N;
  ## Density-ratio-like weights, normalised to sum 1.
  w = 0.5 + mod ((1:N).', 4) / 2;
  w /= sum (w);
  ## A non-symmetric Gram matrix: the module trains on its transpose.
  Ka = K2c + 0.01 * triu (ones (N), 1);

  ## description, module inputs, reference inputs (K, labels, lambda,
  ## newton_iter, weights), expected number of classes.
  cases = {
    "two inputs: lambda 0.01, 3 Newton steps, weights 1/N", ...
        {K2c, y2c}, {K2c, y2c, 0.01, 3, uniform}, 2
    "three classes, two inputs", ...
        {K3c, y3c}, {K3c, y3c, 0.01, 3, ones(16, 1) / 16}, 3
    "lambda given", ...
        {K2c, y2c, 0.5}, {K2c, y2c, 0.5, 3, uniform}, 2
    "lambda 0: no regularisation", ...
        {K2c, y2c, 0}, {K2c, y2c, 0, 3, uniform}, 2
    "Newton count 2.9 makes 2 steps", ...
        {K2c, y2c, 0.01, 2.9}, {K2c, y2c, 0.01, 2, uniform}, 2
    "Newton count 0: gradient phase only", ...
        {K2c, y2c, 0.01, 0}, {K2c, y2c, 0.01, 0, uniform}, 2
    "negative Newton count: gradient phase only", ...
        {K2c, y2c, 0.01, -4}, {K2c, y2c, 0.01, 0, uniform}, 2
    "weights as a column", ...
        {K2c, y2c, 0.01, 3, w}, {K2c, y2c, 0.01, 3, w}, 2
    "weights as a row", ...
        {K2c, y2c, 0.01, 3, w.'}, {K2c, y2c, 0.01, 3, w}, 2
    "inputs after the sixth are ignored", ...
        {K2c, y2c, 0.01, 3, w, struct(), "extra", 7}, {K2c, y2c, 0.01, 3, w}, 2
    "with options, [] for lambda, the Newton count and the weights are the defaults", ...
        {K2c, y2c, [], [], [], struct("Method", "schedule")}, {K2c, y2c, 0.01, 3, uniform}, 2
    "options of any case; the converging method's settings do not touch the schedule", ...
        {K2c, y2c, 0.5, 2, w, struct("METHOD", "Schedule", "tolerance", 1e-3, "MaxIterations", 4)}, ...
        {K2c, y2c, 0.5, 2, w}, 2
    "Newton count -Inf: gradient phase only", ...
        {K2c, y2c, 0.01, -Inf}, {K2c, y2c, 0.01, 0, uniform}, 2
    "labels 1 and 3: class 2 has no sample but its row", ...
        {Kn, 1 + 2 * (yn == 2)}, {Kn, 1 + 2 * (yn == 2), 0.01, 3, uniform}, 3
    "fractional labels are truncated", ...
        {K2c, y2c + 0.7}, {K2c, y2c, 0.01, 3, uniform}, 2
    "one class", ...
        {K2c, ones(N, 1)}, {K2c, ones(N, 1), 0.01, 3, uniform}, 1
    "linear kernel with negative entries", ...
        {Kl, yl}, {Kl, yl, 0.01, 3, ones(20, 1) / 20}, 2
    "non-symmetric Gram matrix is read transposed", ...
        {Ka, y2c}, {Ka.', y2c, 0.01, 3, uniform}, 2
    "three samples, the smallest accepted problem", ...
        {K2c(1:3, 1:3), [1; 2; 2]}, {K2c(1:3, 1:3), [1; 2; 2], 0.01, 3, ones(3, 1) / 3}, 2
  };

  failures = {};
  for i = 1:rows (cases)
    [what, args, ref_args, C] = cases{i, :};
    n = columns (args{1});
    alpha = vemo_train (args{:});
    if (! (isa (alpha, "double") && isreal (alpha) && ! issparse (alpha)))
      failures{end+1} = sprintf ("%s: result is not a real full double matrix", what);
    elseif (! isequal (size (alpha), [C, n]))
      failures{end+1} = sprintf ("%s: size %s, expected %dx%d", what, mat2str (size (alpha)), C, n);
    else
      expected = vemo_train_plain (ref_args{:});
      err = max (abs (alpha(:) - expected(:)));
      bound = tol * max (abs (expected(:))) + 1e-14;
      if (! (err <= bound))
        failures{end+1} = sprintf ("%s: max difference %g from the reference (allowed %g)", ...
                                   what, err, bound);
      endif
    endif
  endfor

  ## Calls that must take the same path give the same bits, not merely
  ## close values.
  same = {
    "weights as a row and as a column", {K2c, y2c, 0.01, 3, w.'}, {K2c, y2c, 0.01, 3, w}
    "Newton count 2.9 and 2", {K2c, y2c, 0.01, 2.9}, {K2c, y2c, 0.01, 2}
    "Newton count -4 and 0", {K2c, y2c, 0.01, -4}, {K2c, y2c, 0.01, 0}
    "seven inputs and five", {K2c, y2c, 0.01, 3, w, [], 7}, {K2c, y2c, 0.01, 3, w}
    "the options Certificate and Quiet and none", ...
        {K2c, y2c, 0.01, 3, w, struct("Certificate", true, "Quiet", 1)}, {K2c, y2c, 0.01, 3, w}
    "Newton counts -Inf and -1e300 and 0", {K2c, y2c, 0.01, -Inf}, {K2c, y2c, 0.01, -1e300}
    "a non-symmetric K and its symmetric part, converging", ...
        {Ka, y2c, 0.01, [], [], struct("Method", "converge")}, ...
        {(Ka + Ka.') / 2, y2c, 0.01, [], [], struct("Method", "converge")}
    "labels 1.7, 2.7 and 1, 2", {K2c, y2c + 0.7}, {K2c, y2c}
    "labels as a column of a wider matrix", {K2c, [y2c, 5 * y2c]}, {K2c, y2c}
    "two inputs and the defaults given", {K2c, y2c}, {K2c, y2c, 0.01, 3, uniform}
  };
  for i = 1:rows (same)
    [what, a_args, b_args] = same{i, :};
    if (! isequal (vemo_train (a_args{:}), vemo_train (b_args{:})))
      failures{end+1} = sprintf ("%s give different coefficients", what);
    endif
  endfor

  ## The converging method: its objective is that of its coefficients
  ## (computed here), certified within the tolerance by the duality gap, and
  ## not above the schedule's; warm-started from its own result it ends
  ## where it starts.
  problems = {
    "rbf, two classes", K2c, y2c, 0.01, uniform
    "rbf, three classes, lambda 1e-4", K3c, y3c, 1e-4, ones(16, 1) / 16
    "linear kernel, weights", Kl, yl, 1e-3, (1 + mod ((1:20).', 3)) / 40
  };
  for i = 1:rows (problems)
    [what, K, y, lambda, wi] = problems{i, :};
    [a, info] = vemo_train (K, y, lambda, [], wi, struct ("Method", "converge", "Tolerance", 1e-9));
    [~, schedule] = vemo_train (K, y, lambda, 3, wi);
    L = training_objective (K, y, lambda, wi, a);
    if (! (strcmp (info.status, "optimal") && strcmp (info.method, "converge")))
      failures{end+1} = sprintf ("%s: converging method ended %s (%s)", what, info.status, info.method);
    elseif (abs (info.objective(end) - L) > 1e-12 * abs (L) || ! (info.gap <= 1e-9 * L) ...
            || info.objective(end) > schedule.objective(end))
      failures{end+1} = sprintf ("%s: objective %.17g, recomputed %.17g, gap %g, schedule's %.17g", what, ...
                                 info.objective(end), L, info.gap, schedule.objective(end));
    endif
    if (! (info.iterations == numel (info.objective) - 1 && info.products > 0))
      failures{end+1} = sprintf ("%s: %d iterations, %d products, %d objectives", what, info.iterations, ...
                                 info.products, numel (info.objective));
    endif
    [a2, info2] = vemo_train (K, y, lambda, [], wi, struct ("Method", "converge", "Tolerance", 1e-9, "Start", a));
    if (! (strcmp (info2.status, "optimal") && info2.objective(end) <= info.objective(end) * (1 + 1e-12)))
      failures{end+1} = sprintf ("%s: warm start ended %s at %.17g", what, info2.status, info2.objective(end));
    endif
  endfor

  ## The settings the module trains with, as the .m layer reads them, and
  ## the BLIS kernels its products run (tests/octave/test_kernels.m).
  d = vemo_train ("defaults");
  expected = struct ("lambda", 0.01, "newton", 3, "grad_iter", 10, "cg_iter", 500, "cg_tol", 0.001, ...
                     "method", "schedule", "tolerance", 1e-6, "max_iterations", 100, ...
                     "kernels", "zen");
  if (isfield (d, "kernels") && strcmp (d.kernels, "generic"))
    expected.kernels = "generic";  # a processor without AVX2 and FMA
  endif
  ## Where the processor offers AVX-512 (as the system lists its flags) the
  ## converging method's products run the module's own kernel.
  flags = fileread ("/proc/cpuinfo");
  avx512 = {"avx512f", "avx512dq", "avx512cd", "avx512bw", "avx512vl"};
  if (all (cellfun (@(f) ! isempty (regexp (flags, ["\\<" f "\\>"], "once")), avx512)))
    expected.kernels = "avx512";
  endif
  if (! isequal (d, expected))
    failures{end+1} = sprintf ("vemo_train ('defaults') answers %s", disp_struct (d));
  elseif (! isequal (vemo_train (K2c, y2c), vemo_train (K2c, y2c, d.lambda, d.newton)))
    failures{end+1} = "the defaults are not those of a call without them";
  endif

  report (failures);
endfunction

function t = disp_struct (s)
  if (isstruct (s))
    t = strtrim (evalc ("disp (s)"));
  else
    t = class (s);
  endif
endfunction
