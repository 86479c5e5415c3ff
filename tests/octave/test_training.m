## test_training (build_dir)
##
## The module's coefficients, called from Octave, against the training
## algorithm written out in plain Octave (tests/support/vemo_train_plain.m), for a table
## of calls covering the optional inputs and the label forms.  The test
## problems are well conditioned, so two correct implementations agree to
## about 1e-12 even though Octave's BLAS rounds differently from ours.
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
    "inputs after the fifth are ignored", ...
        {K2c, y2c, 0.01, 3, w, "extra", 7}, {K2c, y2c, 0.01, 3, w}, 2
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
    "six inputs and five", {K2c, y2c, 0.01, 3, w, 7}, {K2c, y2c, 0.01, 3, w}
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

  report (failures);
endfunction
