## test_fit (build_dir)
##
## vemo_fit and vemo_classify: labels in every coding come back in that
## coding and type (MATLAB's string and categorical through stand-in
## classes); the module sees the classes numbered 1..C, the weights
## normalised and the options of the call; a class without training points
## keeps its row with probability 0; a model of raw points equals the
## Gram-matrix path bit for bit and classifies in blocks of any size; zero
## new points; K of other classes converted; every refusal and warning
## raised with its identifier; and the module's quiet reports (refusals,
## warnings, defaults) reach the caller, seen through a stand-in module.
## Each case is a subfunction; a failure names its case.
function test_fit (build_dir)
  addpath (build_dir);
  cases = {@labels_come_back_in_their_coding, @probabilities_are_the_module_output_transposed, ...
           @categorical_classes_follow_the_categories, @string_scalar_options_read_as_text, ...
           @module_sees_coded_labels_normalised_weights_and_options, @missing_class_keeps_its_row, ...
           @raw_points_equal_the_gram_path, @raw_points_median_width_and_statistics, ...
           @standardised_points_do_not_depend_on_scale, @zero_new_points, ...
           @integer_logical_single_K_taken_at_values, @fit_refusals, @name_value_refusal_shows_the_form, ...
           @default_lambda, @classify_refusals, @tampered_models_refused_fitted_ones_pass, @warnings, ...
           @low_ess_names_its_remedy, @one_class_model, @sigma_scale_warning_states_what_it_says, ...
           @verbose_progress, @quiet_module_reports_reach_the_caller};
  report (run_cases (cases, build_dir));
endfunction

function failures = labels_come_back_in_their_coding (~)
  failures = {};
  [X, K, group, names] = groups ();
  [codings, restore] = label_codings (names, group);
  for i = 1:rows (codings)
    [what, y] = codings{i, :};
    model = vemo_fit (K, y, "Lambda", 1e-3);
    [labels, P] = vemo_classify (model, K);
    expected = y;
    if (ischar (y) && rows (y) == 1)
      expected = y(:);
    endif
    if (! same_labels (labels, expected))
      failures{end+1} = sprintf ("%s: the training points come back as %s %s", what, ...
                                 class (labels), strjoin (cellstr (labels)', " "));
    endif
    if (! isequal (size (P), [30, numel(unique (group)) - islogical(y)]) || any (abs (sum (P, 2) - 1) > 1e-12))
      failures{end+1} = sprintf ("%s: P is %s", what, mat2str (size (P)));
    endif
  endfor
endfunction

## One row per new point, one column per class: the module's C x M
## probabilities transposed.
function failures = probabilities_are_the_module_output_transposed (~)
  failures = {};
  [X, K, group, names] = groups ();
  model = vemo_fit (K, group);
  [~, P] = vemo_classify (model, K(:, [3 14 25 26]));
  if (! isequal (P, vemo_predict (model.alpha, K(:, [3 14 25 26]))'))
    failures{end+1} = sprintf ("P of 4 new points is %s, not the module's probabilities transposed", mat2str (size (P)));
  endif
endfunction

## Categorical classes follow the order of the categories, which also
## name the categories of the answers.
function failures = categorical_classes_follow_the_categories (~)
  failures = {};
  [X, K, group, names] = groups ();
  [codings, restore] = label_codings (names, group);
  model = vemo_fit (K, codings{end, 2});
  if (! isequal (cellstr (model.classes), {"emu"; "dog"; "cat"}) ...
      || ! isequal (categories (vemo_classify (model, K(:, 1))), {"emu"; "dog"; "cat"; "yak"}))
    failures{end+1} = "categorical: classes not in the order of the categories";
  endif
endfunction

## Option names and text values as string scalars, as MATLAB's
## Name=Value passes them.
function failures = string_scalar_options_read_as_text (~)
  failures = {};
  [X, K, group, names] = groups ();
  [codings, restore] = label_codings (names, group);
  model = vemo_fit (X, group, string ("KERNEL"), string ("rbf"), string ("Lambda"), 1e-3, ...
                    "Method", string ("schedule"));
  if (! strcmp (model.kernel, "rbf") || model.lambda != 1e-3 || ! strcmp (model.method, "schedule"))
    failures{end+1} = "string-scalar option names and values are not taken as their text";
  endif
endfunction

## The module sees the class numbers 1..C in the order of the class list,
## the weights normalised and the options of the call; the default method
## converges, and 'schedule' is the module's five-input call, bit for bit.
function failures = module_sees_coded_labels_normalised_weights_and_options (~)
  failures = {};
  [X, K, group, names] = groups ();
  d = vemo_train ("defaults");
  w = (1:30)';
  wn = w / sum (w);
  quiet = @(method, tol, cap) struct ("Method", method, "Tolerance", tol, "MaxIterations", cap, "Quiet", true);
  calls = {
    "defaults", {}, {0.05, d.newton, wn, quiet("converge", d.tolerance, d.max_iterations)}
    "Tolerance, MaxIterations", {"Tolerance", 1e-3, "MaxIterations", 4}, ...
        {0.05, d.newton, wn, quiet("converge", 1e-3, 4)}
    "schedule", {"Method", "schedule", "Newton", 2}, {0.05, 2, wn}
  };
  for i = 1:rows (calls)
    [what, extra, module_args] = calls{i, :};
    model = vemo_fit (K, [10; 30; 20](group), "Lambda", 0.05, "Weights", 7 * w, extra{:});
    [alpha, info] = vemo_train (K, [1; 3; 2](group), module_args{:});
    if (! isequal (model.alpha, alpha) || ! isequal (model.classes, [10; 20; 30]) ...
        || ! isequal (model.info.status, info.status) || ! isequal (model.info.objective, info.objective))
      failures{end+1} = sprintf ("%s: vemo_fit does not train the module on the coded labels, normalised weights and its options, or loses its report", what);
    endif
  endfor
  if (! strcmp (model.method, "schedule") || ! strcmp (vemo_fit (K, group).info.status, "optimal"))
    failures{end+1} = "the default method does not reach 'optimal' on a small problem, or the model forgets its method";
  endif
endfunction

## A class with no training point (a fold that misses it): named in
## 'Classes', it keeps its row of P with probability 0.
function failures = missing_class_keeps_its_row (~)
  failures = {};
  [X, K, group, names] = groups ();
  present = group != 2;
  model = vemo_fit (K(present, present), names(group(present)), "Classes", names, "Lambda", 1e-3);
  [labels, P] = vemo_classify (model, K(present, :));
  if (columns (P) != 3 || any (P(:, 2) != 0) || ! isequal (labels(present), names(group(present))) ...
      || any (strcmp (labels, "dog")))
    failures{end+1} = sprintf ("missing class: P is %s with column 2 %s", mat2str (size (P)), mat2str (P(1:3, 2)'));
  endif
  model = vemo_fit (K(present, present), group(present), "Classes", 1:3, "Method", "schedule");
  if (! isequal (model.alpha, vemo_train (K(present, present), [1 * ones(10, 1); 2 * ones(10, 1)], 0.1 / 20)))
    failures{end+1} = "missing class: the module is not trained on the classes present, numbered 1..2";
  endif
endfunction

## Raw points: the model standardises them, builds the kernel itself and
## equals the Gram-matrix path on the same width and scaling, bit for
## bit, in training and in classifying.  The fourth column is constant
## in training and kept at 0; the new points vary in it.
function failures = raw_points_equal_the_gram_path (~)
  failures = {};
  [Xr, yr, Xn] = raw_points ();
  raw_cases = {
    "rbf, median width", {"Kernel", "rbf"}
    "rbf, width 0.7", {"Kernel", "rbf", "Sigma", 0.7}
    "rbf, not standardised", {"Kernel", "RBF", "Standardize", false}
    "linear", {"Kernel", "linear"}
  };
  for i = 1:rows (raw_cases)
    [what, opts] = raw_cases{i, :};
    model = vemo_fit (Xr, yr, "Lambda", 1e-3, opts{:});
    if (isempty (model.center))
      Z = Xr;
      Zn = Xn;
    else
      Z = (Xr - model.center) ./ model.scale;
      Zn = (Xn - model.center) ./ model.scale;
    endif
    gram = vemo_fit (vemo_kernel (Z, [], model.kernel, model.sigma), yr, "Lambda", 1e-3);
    if (! isequal (model.alpha, gram.alpha) || ! isequal (model.points, Z))
      failures{end+1} = sprintf ("%s: the model differs from the Gram-matrix path", what);
    endif
    [labels, P] = vemo_classify (model, Xn);
    [glabels, gP] = vemo_classify (gram, vemo_kernel (Z, Zn, model.kernel, model.sigma));
    if (! isequal (labels, glabels) || ! isequal (P, gP))
      failures{end+1} = sprintf ("%s: new points classified otherwise than by the Gram-matrix path", what);
    endif
    for b = [1 4 24]
      [blabels, bP] = vemo_classify (model, Xn, "BlockSize", b);
      if (! isequal (blabels, labels) || max (abs (bP(:) - P(:))) > 1e-12)
        failures{end+1} = sprintf ("%s: blocks of %d new points give other labels", what, b);
      endif
    endfor
  endfor
endfunction

## A model of raw points keeps the median width of the standardised points,
## the training statistics, and a constant column at 0.
function failures = raw_points_median_width_and_statistics (~)
  failures = {};
  [Xr, yr, Xn] = raw_points ();
  model = vemo_fit (Xr, yr, "Kernel", "rbf");
  [~, median_width] = vemo_kernel (model.points);
  if (! (model.sigma == median_width) || ! isequal (model.center(1:3), mean (Xr(:, 1:3))) ...
      || ! isequal (model.scale(1:3), std (Xr(:, 1:3))) || any (model.points(:, 4) != 0))
    failures{end+1} = "raw points: not the median width of the standardised points, the training statistics, or a constant column not at 0";
  endif
endfunction

## Standardised points do not depend on the inputs' scale, even where the
## sum of squares of a column overflows or underflows.
function failures = standardised_points_do_not_depend_on_scale (~)
  failures = {};
  [Xr, yr, Xn] = raw_points ();
  plain = vemo_fit (Xr(:, 1:3), yr, "Kernel", "rbf");
  for s = [1e200 1e-200]
    scaled = vemo_fit (s * Xr(:, 1:3), yr, "Kernel", "rbf");
    if (! all (isfinite (scaled.scale)) || max (abs (scaled.points(:) - plain.points(:))) > 1e-12 ...
        || ! isequal (vemo_classify (scaled, s * Xn(:, 1:3)), vemo_classify (plain, Xn(:, 1:3))))
      failures{end+1} = sprintf ("raw points scaled by %g: other standardised points or labels", s);
    endif
  endfor
endfunction

## Zero new points give zero labels, in the labels' type.
function failures = zero_new_points (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  model = vemo_fit (Xr, yr, "Kernel", "rbf");
  cell_model = vemo_fit (K, names(group));
  empty_cases = {
    "raw model", model, zeros(0, 4), 3, "double"
    "Gram model", vemo_fit(K, group), zeros(30, 0), 3, "double"
    "Gram model of text labels", cell_model, zeros(30, 0), 3, "cell"
  };
  for i = 1:rows (empty_cases)
    [what, m, Kt, C, type] = empty_cases{i, :};
    [labels, P] = vemo_classify (m, Kt);
    if (numel (labels) != 0 || ! isa (labels, type) || ! isequal (size (P), [0 C]))
      failures{end+1} = sprintf ("%s, zero new points: %s labels %s, P %s", what, class (labels), ...
                                 mat2str (size (labels)), mat2str (size (P)));
    endif
  endfor
endfunction

## Integer, logical and single K (and Kt) are taken at their values.
function failures = integer_logical_single_K_taken_at_values (~)
  failures = {};
  [Xr, yr, Xn] = raw_points ();
  Xi = round (2 * Xr(:, 1:3));
  Ki = Xi * Xi' + 1;
  convert_cases = {
    "int32 K", int32(Ki), Ki
    "int16 K", int16(Ki), Ki
    "logical K", eye(40) > 0, eye(40)
    "single K", single(Ki / 8), Ki / 8
  };
  for i = 1:rows (convert_cases)
    [what, Kc, Kd] = convert_cases{i, :};
    model = vemo_fit (Kc, yr, "Lambda", 1e-2);
    expected = vemo_fit (Kd, yr, "Lambda", 1e-2);
    if (! isequal (model.alpha, expected.alpha) ...
        || ! isequal (vemo_classify (model, Kc(:, 1:5)), vemo_classify (expected, Kd(:, 1:5))))
      failures{end+1} = sprintf ("%s: not trained or classified as its double values", what);
    endif
  endfor
endfunction

## Each row: what, the arguments of vemo_fit, the identifier of its refusal.
function failures = fit_refusals (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  w = (1:30)';
  y = group;
  fit_cases = {
    "K a cell", {{K}, y}, "vemo:badGram"
    "K complex", {K * 1i, y}, "vemo:badGram"
    "K text", {char((K > 0.5) + 48), y}, "vemo:badGram"
    "K not square", {K(:, 1:29), y}, "vemo:notSquare"
    "K of 2 points", {K(1:2, 1:2), y(1:2)}, "vemo:tooSmall"
    "NaN in K", {set_at(K, 4, NaN), y}, "vemo:notFinite"
    "Inf in K", {set_at(K, 4, Inf), y}, "vemo:notFinite"
    "K not symmetric", {set_at(K, 2, 0.5), y}, "vemo:notSymmetric"
    "single K not symmetric", {single(set_at(K, 2, K(2) + 1e-2)), y}, "vemo:notSymmetric"
    "K not positive semi-definite", {K - 2 * eye(30), y}, "vemo:notPSD"
    "29 labels", {K, y(1:29)}, "vemo:labelCount"
    "a label NaN", {K, [NaN; y(2:end)]}, "vemo:badLabels"
    "labels a struct", {K, struct("a", y)}, "vemo:badLabels"
    "labels a mixed cell", {K, num2cell(y)}, "vemo:badLabels"
    "a label not in Classes", {K, y, "Classes", [1 2]}, "vemo:badLabels"
    "Classes repeated", {K, y, "Classes", [1 2 3 3]}, "vemo:badClasses"
    "Classes text for numbers", {K, y, "Classes", names}, "vemo:badClasses"
    "Lambda negative", {K, y, "Lambda", -1}, "vemo:badLambda"
    "Lambda NaN", {K, y, "Lambda", NaN}, "vemo:badLambda"
    "Lambda a vector", {K, y, "Lambda", [1 2]}, "vemo:badLambda"
    "Newton 2.5", {K, y, "Newton", 2.5}, "vemo:badNewton"
    "Newton negative", {K, y, "Newton", -1}, "vemo:badNewton"
    "Weights too short", {K, y, "Weights", w(1:29)}, "vemo:badWeights"
    "Weights negative", {K, y, "Weights", -w}, "vemo:badWeights"
    "Weights all 0", {K, y, "Weights", 0 * w}, "vemo:badWeights"
    "Weights NaN", {K, y, "Weights", [NaN; w(2:end)]}, "vemo:badWeights"
    "Method unknown", {K, y, "Method", "newton"}, "vemo:badOption"
    "Method a number", {K, y, "Method", 1}, "vemo:badOption"
    "Tolerance 0", {K, y, "Tolerance", 0}, "vemo:badOption"
    "Tolerance NaN", {K, y, "Tolerance", NaN}, "vemo:badOption"
    "Tolerance 1", {K, y, "Tolerance", 1}, "vemo:badOption"
    "MaxIterations 2.5", {K, y, "MaxIterations", 2.5}, "vemo:badOption"
    "MaxIterations negative", {K, y, "MaxIterations", -1}, "vemo:badOption"
    "Sigma without Kernel", {K, y, "Sigma", 1}, "vemo:badOption"
    "Standardize without Kernel", {K, y, "Standardize", false}, "vemo:badOption"
    "Kernel unknown", {Xr, yr, "Kernel", "poly"}, "vemo:badKind"
    "Kernel a number", {Xr, yr, "Kernel", 3}, "vemo:badKind"
    "Sigma 0", {Xr, yr, "Kernel", "rbf", "Sigma", 0}, "vemo:badSigma"
    "Sigma a grid", {Xr, yr, "Kernel", "rbf", "Sigma", [1 2]}, "vemo:badSigma"
    "Sigma with the linear kernel", {Xr, yr, "Kernel", "linear", "Sigma", 1}, "vemo:badOption"
    "CenterPoints whose squared distances overflow", {Xr, yr, "Kernel", "linear", "Standardize", false, ...
        "CenterPoints", [Xr(1:3, :); 1e160 0 0 0]}, "vemo:badScale"
    "Standardize 2", {Xr, yr, "Kernel", "rbf", "Standardize", 2}, "vemo:badOption"
    "NaN in X", {set_at(Xr, 5, NaN), yr, "Kernel", "rbf"}, "vemo:badInput"
    "X a cell", {num2cell(Xr), yr, "Kernel", "rbf"}, "vemo:badInput"
    "X of 2 points", {Xr(1:2, :), yr(1:2), "Kernel", "rbf"}, "vemo:tooSmall"
    "labels for other points than X", {Xr, y, "Kernel", "rbf"}, "vemo:labelCount"
    "unknown option", {K, y, "Lamda", 1}, "vemo:badOption"
    "odd options", {K, y, "Lambda"}, "vemo:badOption"
    "option name a number", {K, y, 3, 1}, "vemo:badOption"
    "option name empty", {K, y, "", 1}, "vemo:badOption"
    "option name two rows", {K, y, ["La"; "mb"], 1}, "vemo:badOption"
    "one input", {K}, "vemo:badOption"
  };
  failures = [failures, refusal_failures("vemo_fit", @vemo_fit, fit_cases)];
endfunction

## Octave's Name=Value is an assignment that passes the value alone: the
## refusal says so and shows the form that works.
function failures = name_value_refusal_shows_the_form (~)
  failures = {};
  [Xr, yr, Xn] = raw_points ();
  hint = [" Octave passes only the values of Name=Value arguments, not their names; " ...
          "write each option as 'Name', value."];
  name_value = {
    "one Name=Value", {Xr, yr, "rbf"}, ["vemo_fit: options come in name-value pairs." hint]
    "two Name=Value", {Xr, yr, "rbf", 0.01}, ["vemo_fit: unknown option 'rbf'." hint]
    "a number first", {Xr, yr, 0.01, "rbf"}, ["vemo_fit: an option name must be a character string." hint]
  };
  for i = 1:rows (name_value)
    [what, args, expected] = name_value{i, :};
    try
      vemo_fit (args{:});
      failures{end+1} = sprintf ("Name=Value, %s: not refused", what);
    catch e
      if (! strcmp (e.identifier, "vemo:badOption") || ! strcmp (e.message, expected))
        failures{end+1} = sprintf ("Name=Value, %s: %s \"%s\"", what, e.identifier, e.message);
      endif
    end_try_catch
  endfor
endfunction

## Without 'Lambda', lambda is 0.1 / N, the module's default only when given.
function failures = default_lambda (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  y = group;
  model = vemo_fit (K, y);
  raw_model = vemo_fit (Xr, yr, "Kernel", "rbf");
  ## Without 'Lambda', lambda is 0.1 / N, the module's default only when given.
  given = vemo_fit (K, y, "Lambda", vemo_train ("defaults").lambda);
  if (model.lambda != 0.1 / 30 || raw_model.lambda != 0.1 / rows (Xr) ...
      || given.lambda != vemo_train ("defaults").lambda || isequal (given.alpha, model.alpha) ...
      || ! isequal (vemo_fit (K, y, "Lambda", 0.1 / 30).alpha, model.alpha))
    failures{end+1} = sprintf ("default lambda: %g and %g, not 0.1 / N", model.lambda, raw_model.lambda);
  endif
endfunction

## Each row: what, the arguments of vemo_classify, the identifier of its
## refusal; a new point of another dimension says which sizes differ.
function failures = classify_refusals (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  model = vemo_fit (K, group);
  raw_model = vemo_fit (Xr, yr, "Kernel", "rbf");
  classify_cases = {
    "not a model", {struct("alpha", 1), K}, "vemo:badModel"
    "no Kt", {model}, "vemo:badModel"
    "Kt a cell", {model, {K}}, "vemo:badGram"
    "Kt of 29 rows", {model, K(1:29, :)}, "vemo:sizeMismatch"
    "NaN in Kt", {model, set_at(K, 3, NaN)}, "vemo:notFinite"
    "new points of another dimension", {raw_model, Xn(:, 1:3)}, "vemo:badInput"
    "NaN in the new points", {raw_model, set_at(Xn, 2, NaN)}, "vemo:badInput"
    "BlockSize 0", {raw_model, Xn, "BlockSize", 0}, "vemo:badOption"
    "BlockSize 1.5", {raw_model, Xn, "BlockSize", 1.5}, "vemo:badOption"
    "unknown option", {raw_model, Xn, "Block", 1}, "vemo:badOption"
  };
  failures = [failures, refusal_failures("vemo_classify", @vemo_classify, classify_cases)];
  try
    vemo_classify (raw_model, Xn(:, 1:3));
  catch e
    if (isempty (strfind (e.message, "4 columns in the training points and 3 in XNEW")))
      failures{end+1} = sprintf ("new points of another dimension: the message \"%s\"", e.message);
    endif
  end_try_catch
endfunction

## Tampered models: each is refused as vemo:badModel with a message that
## names the field, before any raw Octave error or silent answer.
function failures = tampered_models_refused_fitted_ones_pass (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  y = group;
  raw_model = vemo_fit (Xr, yr, "Kernel", "rbf");
  cell_model = vemo_fit (K, names(group));
  gram_model = vemo_fit (K, y);
  linear_model = vemo_fit (Xr, yr, "Kernel", "linear");
  plain_model = vemo_fit (Xr, yr, "Kernel", "rbf", "Standardize", false);
  tamper = @(m, field, value) setfield (m, field, value);
  tampered = {
    "center too short", tamper(raw_model, "center", raw_model.center(1:3)), Xn, "center"
    "center a text", tamper(raw_model, "center", "abcd"), Xn, "center"
    "center without scale", tamper(plain_model, "center", zeros(1, 4)), Xn, "scale"
    "scale too long", tamper(raw_model, "scale", [raw_model.scale, 1]), Xn, "scale"
    "scale a cell", tamper(raw_model, "scale", num2cell(raw_model.scale)), Xn, "scale"
    "scale negative", tamper(raw_model, "scale", -raw_model.scale), Xn, "scale"
    "scale 0", tamper(raw_model, "scale", [0 raw_model.scale(2:end)]), Xn, "scale"
    "sigma NaN", tamper(raw_model, "sigma", NaN), Xn, "sigma"
    "sigma empty", tamper(raw_model, "sigma", []), Xn, "sigma"
    "sigma missing", rmfield(raw_model, "sigma"), Xn, "sigma"
    "sigma negative", tamper(raw_model, "sigma", -1), Xn, "sigma"
    "points missing", rmfield(raw_model, "points"), Xn, "points"
    "points empty", tamper(raw_model, "points", []), Xn, "points"
    "points of other rows than alpha", tamper(raw_model, "points", raw_model.points(1:39, :)), Xn, "points"
    "points NaN", tamper(raw_model, "points", set_at(raw_model.points, 3, NaN)), Xn, "points"
    "kernel unknown", tamper(raw_model, "kernel", "poly"), Xn, "kernel"
    "kernel a number", tamper(raw_model, "kernel", 1), Xn, "kernel"
    "alpha of a row too few", tamper(gram_model, "alpha", gram_model.alpha(1:2, :)), K, "alpha"
    "alpha of a column too few", tamper(gram_model, "alpha", gram_model.alpha(:, 1:29)), K, "alpha"
    "alpha transposed", tamper(gram_model, "alpha", gram_model.alpha'), K, "alpha"
    "alpha single", tamper(gram_model, "alpha", single(gram_model.alpha)), K, "alpha"
    "alpha NaN", tamper(gram_model, "alpha", set_at(gram_model.alpha, 2, NaN)), K, "alpha"
    "alpha of a linear model too narrow", tamper(linear_model, "alpha", linear_model.alpha(:, 1:39)), Xn, "alpha"
    "present beyond classes", tamper(gram_model, "present", [1; 2; 4]), K, "present"
    "present repeated", tamper(gram_model, "present", [1; 2; 2]), K, "present"
    "present 0", tamper(gram_model, "present", [0; 1; 2]), K, "present"
    "present a fraction", tamper(gram_model, "present", [1; 2; 2.5]), K, "present"
    "classes fewer than present", tamper(gram_model, "classes", [1; 2]), K, "present"
    "classes empty", tamper(gram_model, "classes", []), K, "classes"
    "classes repeated", tamper(gram_model, "classes", gram_model.classes([1 2 2])), K, "classes"
    "classes text of a numeric kind", tamper(gram_model, "classes", names), K, "classes"
    "numbers of a cellstr kind", tamper(cell_model, "classes", [1; 2; 3]), K, "classes"
    "kind unknown", tamper(gram_model, "kind", "ordinal"), K, "kind"
    "ntrain missing", rmfield(gram_model, "ntrain"), K, "ntrain"
    "ntrain a fraction", tamper(gram_model, "ntrain", 29.5), K, "ntrain"
    "ntrain other than alpha", tamper(gram_model, "ntrain", 29), K(1:29, :), "alpha"
    "ntrain other than the points", tamper(raw_model, "ntrain", 39), Xn, "points"
  };
  for i = 1:rows (tampered)
    [what, m, Kt, field] = tampered{i, :};
    try
      vemo_classify (m, Kt);
      failures{end+1} = sprintf ("tampered model, %s: classified without an error", what);
    catch e
      if (! strcmp (e.identifier, "vemo:badModel") || isempty (strfind (e.message, ["'" field "'"])))
        failures{end+1} = sprintf ("tampered model, %s: %s (%s), expected vemo:badModel naming '%s'", ...
                                   what, e.identifier, e.message, field);
      endif
    end_try_catch
  endfor
  ## The models of vemo_fit pass, and so do one of a Gram matrix without
  ## the field 'kernel' (as earlier versions made them) and a linear one
  ## whose unused width is any value.
  for m = {gram_model, raw_model, linear_model, plain_model, cell_model, rmfield(gram_model, "kernel"), ...
           tamper(linear_model, "sigma", "Standardize")}
    try
      vemo_classify (m{1}, new_points_of (m{1}, K, Xn));
    catch e
      failures{end+1} = sprintf ("a model of vemo_fit refused: %s", e.message);
    end_try_catch
  endfor
endfunction

## Warnings: a model without its certificate, and weights on few points;
## none for an ordinary call.  Options are case-blind.
function failures = warnings (~)
  failures = {};
  [X, K, group, names] = groups ();
  [Xr, yr, Xn] = raw_points ();
  y = group;
  [Wd, yd] = features_of_different_ranges ();
  few = [1; 1; zeros(28, 1)];
  [~, raw_width] = vemo_kernel (Wd);
  warning_cases = {
    "MaxIterations 0", {K, y, "MaxIterations", 0}, "vemo:notOptimal"
    "lambda 0: no certificate", {K, y, "Lambda", 0}, "vemo:notOptimal"
    "weights on 2 of 30 points", {K, y, "Weights", few}, "vemo:lowESS"
    "an ordinary call", {K, y, "lambda", 1e-3, "METHOD", "converge"}, ""
    "schedule with MaxIterations 0", {K, y, "Method", "schedule", "MaxIterations", 0}, "vemo:optionIgnored"
    "schedule", {K, y, "Method", "schedule"}, ""
    "raw points", {Xr, yr, "kernel", "rbf"}, ""
    "Sigma 0.01 on standardised points", {Wd, yd, "Kernel", "rbf", "Sigma", 0.01}, "vemo:sigmaScale"
    "Sigma the raw features' median width", {Wd, yd, "Kernel", "rbf", "Sigma", raw_width}, "vemo:sigmaScale"
    "Sigma the raw features' median width, not standardised", {Wd, yd, "Kernel", "rbf", "Sigma", raw_width, "Standardize", false}, ""
    "Sigma 1 on standardised points", {Wd, yd, "Kernel", "rbf", "Sigma", 1}, ""
    "a linear kernel", {Wd, yd, "Kernel", "linear"}, ""
    "labels of one class", {K, ones(30, 1)}, "vemo:oneClass"
    "text labels of one class", {Xr, repmat({"emu"}, 40, 1), "Kernel", "rbf"}, "vemo:oneClass"
    "one class present of the two in Classes", {K, ones(30, 1), "Classes", [1 2]}, "vemo:oneClass"
  };
  failures = [failures, warning_failures("vemo_fit", @vemo_fit, warning_cases)];
endfunction

## vemo:lowESS names its remedy, in vemo_fit and in vemo_cv.
function failures = low_ess_names_its_remedy (~)
  failures = {};
  [X, K, group, names] = groups ();
  y = group;
  few = [1; 1; zeros(28, 1)];
  fit_text = evalc ("vemo_fit (K, y, 'Weights', few);");
  cv_text = evalc ("vemo_cv (K, y, 'Weights', few, 'Lambda', 1e-2, 'Verbose', 0);");
  tail = " (training with w.^gamma, gamma from 0 to 1).";
  if (isempty (regexp (fit_text, ["vemo_fit: the weights have an effective sample size of [0-9.]+, " ...
                                  "[0-9.]+% of the 30 training points: the weighted training rests on few " ...
                                  "points; vemo_cv with 'Weights' and 'Flatten', 'auto' chooses how far to " ...
                                  "flatten them \\(training with w\\.\\^gamma, gamma from 0 to 1\\)\\."], "once")) ...
      || isempty (strfind (cv_text, ["few points; 'Flatten', 'auto' lets the cross-validation choose how far " ...
                                     "to flatten them" tail])))
    failures{end+1} = sprintf ("vemo:lowESS: \"%s\" and \"%s\"", fit_text, cv_text);
  endif
endfunction

## A model of one class predicts it everywhere, with probability 1.
function failures = one_class_model (~)
  failures = {};
  [X, K, group, names] = groups ();
  warning ("off", "vemo:oneClass", "local");
  [labels, P] = vemo_classify (vemo_fit (K, 7 * ones (30, 1), "Classes", [7 8]), K(:, 1:5));
  if (! isequal (labels, 7 * ones (5, 1)) || ! isequal (P, [ones(5, 1), zeros(5, 1)]))
    failures{end+1} = sprintf ("one class: labels %s, P %s", mat2str (labels'), mat2str (P));
  endif
endfunction

## 'vemo:sigmaScale' says what it states of K: the median over the
## training points of the largest off-diagonal entry of their row below
## 1e-4 (nearly the identity), or 1 minus the median off-diagonal entry
## below 1e-3 (nearly constant), on the standardised points.
function failures = sigma_scale_warning_states_what_it_says (~)
  failures = {};
  [Wd, yd] = features_of_different_ranges ();
  Zd = (Wd - mean (Wd)) ./ std (Wd);
  offdiagonal = ! eye (41);
  for sigma = 2 .^ (-6:0.5:7)
    Kd = vemo_kernel (Zd, [], "rbf", sigma);
    rowmax = max (Kd .* offdiagonal + -1 * eye (41), [], 2);
    expected = median (rowmax) < 1e-4 || 1 - median (Kd(offdiagonal)) < 1e-3;
    id = "";
    warning ("error", "vemo:sigmaScale", "local");
    try
      vemo_fit (Wd, yd, "Kernel", "rbf", "Sigma", sigma, "Method", "schedule");
    catch e
      id = e.identifier;
    end_try_catch
    if (strcmp (id, "vemo:sigmaScale") != expected)
      failures{end+1} = sprintf ("sigma %g: warned '%s', K's nearest-point median %.3g, 1 - median %.3g", ...
                                 sigma, id, median (rowmax), 1 - median (Kd(offdiagonal)));
    endif
  endfor
endfunction

## 'Verbose': the draw, then a line a Newton iteration from the module,
## the same model as without it; silent by default; true or false only.
function failures = verbose_progress (~)
  failures = {};
  randn ("state", 3);
  Xv = randn (300, 2);
  yv = 1 + (Xv(:, 1) > 0);
  loud = [];
  printed = evalc ("loud = vemo_fit (Xv, yv, 'Kernel', 'rbf', 'Centers', 30, 'Verbose', true);");
  quiet = [];
  silent = evalc ("quiet = vemo_fit (Xv, yv, 'Kernel', 'rbf', 'Centers', 30);");
  lines = strsplit (strtrim (printed), "\n");
  iterations = sum (strncmp (lines, "vemo_train: Newton iteration ", 29));
  if (! isempty (silent) || numel (lines) < 3 || ! strncmp (lines{1}, "vemo_fit: choosing the centres", 30) ...
      || iterations != loud.info.iterations || ! isequal (loud.alpha, quiet.alpha))
    failures{end+1} = sprintf ("Verbose printed \"%s\" for %d iterations; silent printed \"%s\"", printed, ...
                               loud.info.iterations, silent);
  endif
  id = "";
  try
    vemo_fit (Xv, yv, "Kernel", "rbf", "Centers", 30, "Verbose", 2);
  catch e
    id = e.identifier;
  end_try_catch
  if (! strcmp (id, "vemo:badOption"))
    failures{end+1} = sprintf ("'Verbose', 2 raised '%s'", id);
  endif
endfunction

## Three well separated groups of ten points; a narrow kernel fits them
## exactly, so the training points get their own labels back.
function [X, K, group, names] = groups ()
  X = [(1:30)' * 0.01 + floor((0:29)' / 10) * 5, mod((1:30)', 7) * 0.1];
  K = vemo_kernel (X, [], "rbf", 1);
  group = floor ((0:29)' / 10) + 1;
  names = {"cat"; "dog"; "emu"};
endfunction

## Raw points of three classes in 4-D (the fourth column constant in
## training, varying in the new points Xn).
function [Xr, yr, Xn] = raw_points ()
  randn ("state", 3);
  Xr = [randn(40, 3) * diag([1 5 0.2]), 7 * ones(40, 1)];
  yr = 1 + (Xr(:, 1) + 5 * Xr(:, 3) > 0) + (Xr(:, 2) > 3);
  Xn = [randn(25, 3) * diag([1 5 0.2]), 7 + (1:25)' / 10];
endfunction

## The labels of the groups in every coding, with the stand-in classes of
## MATLAB's string and categorical on the path while restore lives.
function [codings, restore] = label_codings (names, group)
  here = fileparts (mfilename ("fullpath"));
  addpath (fullfile (here, "standin_types"));
  restore = onCleanup (@() rmpath (fullfile (here, "standin_types")));
  codings = {
    "cellstr", names(group)
    "0-based numbers", group - 1
    "numbers {1, 3, 7}", [1; 3; 7](group)
    "int8", int8(group * -2)
    "char rows", char(names(group))
    "one character a label", "xyz"(group)
    "logical", group > 1
    "string (stand-in)", string(names(group))
    "categorical (stand-in)", categorical(names(group), {"emu"; "dog"; "cat"; "yak"})
  };
endfunction

## Features of very different ranges: the median width of the raw
## features is far too large for the standardised points vemo_fit trains
## on, and right for the points as given.
function [Wd, yd] = features_of_different_ranges ()
  randn ("state", 8);
  Wd = randn (41, 3) .* [1 100 1e4];
  yd = 1 + (Wd(:, 1) > 0);
endfunction

## What a model classifies: the kernel values K for a model of a Gram
## matrix, the points Xn for one of raw points.
function Kt = new_points_of (model, K, Xn)
  if (! isfield (model, "kernel") || strcmp (model.kernel, "precomputed"))
    Kt = K;
  else
    Kt = Xn;
  endif
endfunction

function ok = same_labels (a, b)
  ok = strcmp (class (a), class (b)) && isequal (size (a), size (b));
  if (ok && (isa (a, "string") || isa (a, "categorical")))
    ok = isequal (cellstr (a), cellstr (b));
  elseif (ok)
    ok = isequal (a, b);
  endif
endfunction

## The module's quiet channel as vemo_fit and vemo_classify read it, with a
## stand-in vemo_train and vemo_predict ahead of the modules on the path of
## a child Octave: the defaults it answers are the ones vemo_fit uses, its
## refusals are raised with its identifiers and messages, its warnings
## become warnings, and a call that fails is vemo:trainFailed.
function failures = quiet_module_reports_reach_the_caller (build_dir)
  stand_in = tempname ();
  mkdir (stand_in);
  fid = fopen (fullfile (stand_in, "vemo_train.m"), "w");
  fprintf (fid, "%s\n", ...
    "function [a, info] = vemo_train (K, y, lambda, newton, w, opts)", ...
    "  global mode seen", ...
    "  if (ischar (K))", ...
    "    a = struct ('lambda', 0.25, 'newton', 2, 'method', 'schedule', 'tolerance', 1e-3, 'max_iterations', 7);", ...
    "    return;", ...
    "  end", ...
    "  seen = {lambda, newton, opts};", ...
    "  a = zeros (max (y), rows (K));", ...
    "  info = struct ('status', 'optimal', 'objective', 1, 'gap', 0, 'message', '', 'identifier', '');", ...
    "  switch (mode)", ...
    "    case 'refuse', a = 0; info = struct ('status', 'refused', 'message', 'out of memory.', 'identifier', 'vemo:outOfMemory');", ...
    "    case 'warn', info.message = 'a warning.'; info.identifier = 'vemo:weightsIgnored';", ...
    "    case 'cap', info.status = 'iteration_cap';", ...
    "    case 'fail', error ('boom');", ...
    "  end", ...
    "end");
  fclose (fid);
  fid = fopen (fullfile (stand_in, "vemo_predict.m"), "w");
  fprintf (fid, "%s\n", ...
    "function [P, c, info] = vemo_predict (a, Kt, opts)", ...
    "  P = 0; c = 0;", ...
    "  info = struct ('status', 'refused', 'message', 'too large.', 'identifier', 'vemo:tooLarge');", ...
    "end");
  fclose (fid);
  stmt = sprintf (["addpath ('%s'); global mode seen; K = eye (3); y = [1; 2; 2];\n" ...
                   "mode = ''; m = vemo_fit (K, y);\n" ...
                   "printf ('defaults|%%g|%%g|%%s|%%d|%%d|%%d|%%g|%%g\\n', seen{1}, seen{2}, seen{3}.Method, isfield (seen{3}, 'Tolerance'), isfield (seen{3}, 'MaxIterations'), seen{3}.Quiet, m.tolerance, m.max_iterations);\n" ...
                   "modes = {'refuse', 'fail', 'warn', 'cap'};\n" ...
                   "for i = 1:2, mode = modes{i}; try, vemo_fit (K, y); catch e, printf ('%%s|%%s|%%s\\n', mode, e.identifier, e.message); end, end\n" ...
                   "warning ('off', 'backtrace');\n" ...
                   "for i = 3:4, mode = modes{i}; lastwarn (''); vemo_fit (K, y); [msg, id] = lastwarn (); printf ('%%s|%%s|%%s\\n', mode, id, msg); end\n" ...
                   "try, vemo_classify (m, K); catch e, printf ('predict|%%s|%%s\\n', e.identifier, e.message); end\n"], ...
                  stand_in);
  [status, out] = run_octave_child (build_dir, stmt);
  confirm_recursive_rmdir (false, "local");
  rmdir (stand_in, "s");
  expected = {
    "defaults|0.0333333|2|converge|0|0|1|0.001|7"
    "refuse|vemo:outOfMemory|vemo_fit: vemo_train refused the problem: out of memory."
    "fail|vemo:trainFailed|vemo_fit: vemo_train failed: boom"
    "warn|vemo:weightsIgnored|vemo_fit: vemo_train: a warning."
    "cap|vemo:notOptimal|vemo_fit: the model is not certified optimal"
    "predict|vemo:tooLarge|vemo_classify: vemo_predict refused the problem: too large."
  };
  failures = {};
  for i = 1:numel (expected)
    if (status != 0 || isempty (strfind (out, expected{i})))
      failures{end+1} = sprintf ("the module's quiet channel: status %d, no \"%s\" in \"%s\"", ...
                                 status, expected{i}, strtrim (out));
    endif
  endfor
endfunction
