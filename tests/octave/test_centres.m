## test_centres (build_dir)
##
## Models on centres: the module with options.Centers equals the exact
## model when the centres are the training points (objective and
## predictions, weighted too); K_mn stored or in blocks gives the same
## coefficients bit for bit; a warm start; every refusal of the centres and
## of their options with its identifier, and a non-square input without
## Centers refused as before; vemo_fit with 'Centers' and 'CenterPoints'
## (the draw repeated by 'Seed', the model's fields, labels in their
## coding, 'Centers' 0 exact) and vemo_classify on the centres.
function test_centres (build_dir)
  addpath (build_dir);
  failures = {};
  ## Two overlapping Gaussian groups in 3-D, labels 1..3, uneven weights.
  N = 90;
  t = (1:N)';
  X = [sin(t), cos(2 * t), sin(3 * t + 1)] + [mod(t, 3) - 1, zeros(N, 2)] * 0.8;
  y = mod (t, 3) + 1;
  w = (1 + mod (t * 7, 5)) / 1;
  w = w / sum (w);
  sigma = 1.1;
  lambda = 1e-4;
  K = vemo_kernel (X, [], "rbf", sigma);
  opts = struct ("Method", "converge", "Tolerance", 1e-10);
  copts = struct ("Centers", X, "Width", sigma, "Tolerance", 1e-10);

  ## Centres at the training points: the exact model's objective and
  ## predictions (the jitter of K_mm moves them by about delta |alpha|^2).
  for weighted = [false, true]
    wt = [];
    if (weighted)
      wt = w;
    endif
    [a, info] = vemo_train (K, y, lambda, [], wt, opts);
    [b, cinfo] = vemo_train (X, y, lambda, [], wt, copts);
    J = info.objective(end);
    Jc = cinfo.objective(end);
    if (! strcmp (cinfo.status, "optimal") || abs (J - Jc) > 1e-8 * J)
      failures{end+1} = sprintf ("m = N, weighted %d: J %.15g against the exact %.15g (%s)", ...
                                 weighted, Jc, J, cinfo.status);
    endif
    P = vemo_predict (a, K);
    Pc = vemo_predict (b, K);
    if (max (abs (P(:) - Pc(:))) > 1e-5)
      failures{end+1} = sprintf ("m = N, weighted %d: probabilities differ by %g", weighted, ...
                                 max (abs (P(:) - Pc(:))));
    endif
  endfor

  ## Stored or in blocks: the same coefficients bit for bit; a warm start
  ## from the result certifies at once.
  Z = X(1:3:end, :);
  o = struct ("Centers", Z, "Width", sigma, "KernelStorage", "stored");
  [b1, i1] = vemo_train (X, y, lambda, [], w, o);
  o.KernelStorage = "blocks";
  [b2, i2] = vemo_train (X, y, lambda, [], w, o);
  if (! isequal (b1, b2) || ! strcmp (i1.storage, "stored") || ! strcmp (i2.storage, "blocks"))
    failures{end+1} = sprintf ("stored (%s) and blocks (%s) give different coefficients", i1.storage, i2.storage);
  endif
  o.Start = b1;
  [~, i3] = vemo_train (X, y, lambda, [], w, o);
  if (! strcmp (i3.status, "optimal") || i3.iterations > 1)
    failures{end+1} = sprintf ("a warm start at the result took %d iterations (%s)", i3.iterations, i3.status);
  endif
  ## The linear kernel on centres: rank 4, the jitter makes K_mm factor.
  [~, il] = vemo_train (X, y, 1e-6, [], [], struct ("Centers", Z, "Kernel", "linear"));
  if (! strcmp (il.status, "optimal") || ! (il.jitter > 0))
    failures{end+1} = sprintf ("linear kernel on centres: %s, jitter %g", il.status, il.jitter);
  endif

  ## Refusals, quiet: identifier and a word of the message.
  q = @(s) setfield (s, "Quiet", true);
  cases = {
    "centres of another width", X, struct("Centers", Z(:, 1:2), "Width", 1), "vemo:badCenters", "coordinates"
    "a NaN centre", X, struct("Centers", [Z; NaN 0 0], "Width", 1), "vemo:badCenters", "finite"
    "more centres than points", X(1:5, :), struct("Centers", X(1:6, :), "Width", 1), "vemo:badCenters", "at most"
    "a repeated centre", X, struct("Centers", Z([1 2 3 2], :), "Width", 1), "vemo:badCenters", "centres 2 and 4"
    "complex centres", X, struct("Centers", Z * 1i, "Width", 1), "vemo:badCenters", "real"
    "no width", X, struct("Centers", Z), "vemo:badOptions", "Width"
    "a bad width", X, struct("Centers", Z, "Width", -1), "vemo:badOptions", "Width"
    "a bad kernel", X, struct("Centers", Z, "Kernel", "poly"), "vemo:badOptions", "'poly'"
    "a bad storage", X, struct("Centers", Z, "Width", 1, "KernelStorage", "disk"), "vemo:badOptions", "KernelStorage"
    "the schedule", X, struct("Centers", Z, "Width", 1, "Method", "schedule"), "vemo:badOptions", "converge"
    "a start of C x N", X, struct("Centers", Z, "Width", 1, "Start", zeros(3, N)), "vemo:badOptions", "C x m"
    "a kernel without centres", K, struct("Kernel", "rbf"), "vemo:badOptions", "Centers"
    "points with NaN", [X; NaN 0 0], struct("Centers", Z, "Width", 1), "vemo:notFinite", "X(91, 1)"
    "two points", X(1:2, :), struct("Centers", Z(1:2, :), "Width", 1), "vemo:tooSmall", "3 points"
  };
  for i = 1:rows (cases)
    [what, A, o, id, word] = cases{i, :};
    labels = [y; 1](1:rows (A));
    [r, info] = vemo_train (A, labels, lambda, [], [], q (o));
    if (! isequal (r, 0) || ! strcmp (info.identifier, id) || isempty (strfind (info.message, word)))
      failures{end+1} = sprintf ("%s: %s \"%s\", not %s with \"%s\"", what, info.identifier, ...
                                 info.message, id, word);
    endif
  endfor
  ## Without Centers, a non-square input 1 is still no Gram matrix.
  [~, info] = vemo_train (X, y, lambda, [], [], struct ("Quiet", true, "Width", []));
  if (! strcmp (info.identifier, "vemo:notSquare"))
    failures{end+1} = sprintf ("points without Centers: %s, not vemo:notSquare", info.identifier);
  endif

  ## vemo_fit and vemo_classify on centres.
  names = {"red"; "green"; "blue"};
  labels = names(y);
  m1 = vemo_fit (X, labels, "Kernel", "rbf", "Centers", 30, "Seed", 4, "Lambda", lambda);
  m2 = vemo_fit (X, labels, "Kernel", "rbf", "Centers", 30, "Seed", 4, "Lambda", lambda);
  m3 = vemo_fit (X, labels, "Kernel", "rbf", "Centers", 30, "Seed", 5, "Lambda", lambda);
  if (! isequal (m1.alpha, m2.alpha) || isequal (m1.centers, m3.centers) || ...
      ! isequal (size (m1.alpha), [3, 30]) || ! isequal (size (m1.centers), [30, 3]) || ...
      ! strcmp (m1.draw.method, "uniform") || m1.draw.seed != 4 || ! isempty (m1.points))
    failures{end+1} = "vemo_fit 'Centers': the draw is not repeated by its seed, or the model's fields are wrong";
  endif
  ## The centres are training points, on the standardised scale.
  Xs = (X - mean (X)) ./ std (X);
  if (! all (ismember (round (m1.centers * 1e10), round (Xs * 1e10), "rows")))
    failures{end+1} = "vemo_fit 'Centers': the centres are not standardised training points";
  endif
  [l, P] = vemo_classify (m1, X(1:7, :));
  if (! iscellstr (l) || ! isequal (size (P), [7, 3]) || any (abs (sum (P, 2) - 1) > 1e-12))
    failures{end+1} = "vemo_classify on centres: labels or probabilities of the wrong shape";
  endif
  ## 'CenterPoints' in raw coordinates: the same model as the draw's
  ## centres mapped back.
  raw_centres = m1.centers .* std (X) + mean (X);
  m4 = vemo_fit (X, labels, "Kernel", "rbf", "CenterPoints", raw_centres, "Lambda", lambda);
  [~, P4] = vemo_classify (m4, X(1:7, :));
  if (max (abs (P4(:) - P(:))) > 1e-6 || ! strcmp (m4.draw.method, "given"))
    failures{end+1} = sprintf ("'CenterPoints' of the drawn centres: probabilities differ by %g", ...
                               max (abs (P4(:) - P(:))));
  endif
  ## 'Centers', 0: the exact model.
  m0 = vemo_fit (X, labels, "Kernel", "rbf", "Centers", 0, "Lambda", lambda);
  if (isfield (m0, "centers") || columns (m0.alpha) != N)
    failures{end+1} = "'Centers', 0 does not give the exact model";
  endif
  bad = {
    "Centers", -1
    "Centers", 2.5
    "Centers", N + 1
    "Centers", [2 3]
    "CenterPoints", X(1:4, 1:2)
    "CenterPoints", [X(1:4, :); Inf 0 0]
    "CenterPoints", X([1 2 1], :)
  };
  for i = 1:rows (bad)
    try
      vemo_fit (X, labels, "Kernel", "rbf", bad{i, :});
      failures{end+1} = sprintf ("vemo_fit '%s' %s: no error", bad{i, 1}, mat2str (size (bad{i, 2})));
    catch err
      if (! strcmp (err.identifier, "vemo:badCenters"))
        failures{end+1} = sprintf ("vemo_fit '%s' %s: %s", bad{i, 1}, mat2str (size (bad{i, 2})), err.identifier);
      endif
    end_try_catch
  endfor
  try
    vemo_fit (K, labels, "Centers", 10);
    failures{end+1} = "vemo_fit 'Centers' on a Gram matrix: no error";
  catch err
    if (! strcmp (err.identifier, "vemo:badOption"))
      failures{end+1} = sprintf ("vemo_fit 'Centers' on a Gram matrix: %s", err.identifier);
    endif
  end_try_catch

  ## vemo_cv on centres: the draw of vemo_fit with the same seed, a model
  ## on them, and the score table of the whole grid.
  warning ("off", "vemo:notOptimal", "local");
  warning ("off", "vemo:gridEdge", "local");
  [best, scores] = vemo_cv (X, labels, "Kernel", "rbf", "Centers", 30, "Seed", 4, ...
                            "Sigma", [0.5 1], "Lambda", [1e-2 1e-4], "Folds", 3, "Verbose", 0);
  if (! isequal (best.model.centers, m1.centers) || ! isequal (size (best.model.alpha), [3, 30]) || ...
      numel (scores.error) != 4 || ! all (isfinite (scores.error)))
    failures{end+1} = "vemo_cv 'Centers': not a model on the draw of vemo_fit, or a wrong score table";
  endif
  [l, P] = vemo_classify (best.model, X(1:4, :));
  if (! iscellstr (l) || ! isequal (size (P), [4, 3]))
    failures{end+1} = "vemo_cv 'Centers': its model does not classify";
  endif

  ## vemo_weights' uLSIF answers to 'Centers' as to 'Centres'.
  Xte = X(1:40, :) + 0.3;
  w1 = vemo_weights (X, Xte, "Method", "ulsif", "Centres", 20, "Verbose", 0);
  w2 = vemo_weights (X, Xte, "Method", "ulsif", "Centers", 20, "Verbose", 0);
  w3 = vemo_weights (X, Xte, "Method", "ulsif", "Centers", 10, "Verbose", 0);
  if (! isequal (w1, w2) || isequal (w1, w3))
    failures{end+1} = "vemo_weights 'Centers' is not 'Centres'";
  endif
  try
    vemo_weights (X, Xte, "Method", "ulsif", "Centres", 20, "Centers", 20, "Verbose", 0);
    failures{end+1} = "vemo_weights with both 'Centres' and 'Centers': no error";
  catch err
    if (! strcmp (err.identifier, "vemo:badOption"))
      failures{end+1} = sprintf ("vemo_weights with both 'Centres' and 'Centers': %s", err.identifier);
    endif
  end_try_catch

  if (! isempty (failures))
    error ("test_centres: %d failures:\n  %s", numel (failures), strjoin (failures, "\n  "));
  endif
  printf ("test_centres: all passed\n");
endfunction
