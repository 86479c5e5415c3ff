## test_cv (build_dir)
##
## vemo_cv: stratified, reproducible folds; the choice of lambda on a
## problem where one value is clearly best on fresh data; importance
## weights that change the choice on a shifted problem built for it; a
## class too small for every fold; raw points cross-validated over widths
## as the Gram-matrix path does it, one Gram matrix at a time, the folds'
## lambda grid trained from the largest down with warm starts (seen
## through stand-ins of the kernel builder and the module); a fold without
## held-out weight; progress lines; and the refusals and warnings of its
## options.  Each case is a subfunction; a failure names its case.
function test_cv (build_dir)
  addpath (build_dir);
  cases = {@lambda_best_on_fresh_data, @folds_stratified_seeded_best_trained_on_all, ...
           @importance_weights_change_the_choice, @class_too_small_for_every_fold, ...
           @raw_points_equal_the_gram_path, @integer_K_taken_at_values, @fold_of_weight_0, ...
           @progress_lines, @calls_of_the_kernel_builder_and_module, ...
           @flatten_chooses_gamma_on_known_problems, @grids_extend_to_their_optimum, ...
           @folds_given_as_a_vector, @refusals, @warnings, @widths_out_of_scale_in_one_warning, ...
           @cvpartition_folds, @flatten_auto_on_the_toy_falls_back_to_0};
  report (run_cases (cases, build_dir));
endfunction

## Labels from a curved boundary with 15% of them flipped, RBF kernel of
## width 0.5: small lambda fits the flipped labels, large lambda flattens
## the probabilities.  On 3000 fresh points with the same flip rate the
## mean log-loss of 1e-7, 1e-5, ..., 10 is about 1.97, 0.94, 0.56, 0.60,
## 0.69; the test asks cross-validation for the value that is best there.
function failures = lambda_best_on_fresh_data (~)
  failures = {};
  [X, y, K, Xt, yt] = curved_boundary_problem ();
  Kt = vemo_kernel (X, Xt, "rbf", 0.5);
  grid = 10 .^ (-7:2:1);
  fresh = zeros (size (grid));
  for j = 1:numel (grid)
    [~, P] = vemo_classify (vemo_fit (K, y, "Lambda", grid(j)), Kt);
    fresh(j) = mean (-log (P(sub2ind (size (P), 1:3000, yt'))));
  endfor
  [~, right] = min (fresh);
  for seed = 1:3
    [best, scores] = vemo_cv (K, y, "Lambda", grid, "Criterion", "logloss", "Seed", seed);
    if (best.lambda != grid(right))
      failures{end+1} = sprintf ("seed %d: lambda %g chosen (scores %s), %g is best on fresh data (%s)", ...
                                 seed, best.lambda, mat2str (scores.logloss', 3), grid(right), ...
                                 mat2str (fresh, 3));
    endif
  endfor
endfunction

## Folds: each holds its share of every class, the same seed gives the
## same folds, and the best model is trained on all points.
function failures = folds_stratified_seeded_best_trained_on_all (~)
  failures = {};
  [~, y, K] = curved_boundary_problem ();
  [best, scores] = vemo_cv (K, y, "Lambda", [1e-3 1e-1], "Folds", 4, "Seed", 9);
  [again] = vemo_cv (K, y, "Lambda", [1e-3 1e-1], "Folds", 4, "Seed", 9);
  other = vemo_cv (K, y, "Lambda", [1e-3 1e-1], "Folds", 4, "Seed", 10);
  counts = accumarray ([best.folds, y], 1);
  if (! isequal (size (counts), [4 2]) || any (max (counts) - min (counts) > 1))
    failures{end+1} = sprintf ("folds not stratified: class counts per fold %s", mat2str (counts));
  endif
  if (! isequal (best.folds, again.folds) || isequal (best.folds, other.folds))
    failures{end+1} = "the folds do not follow the seed";
  endif
  if (! isequal (best.model.alpha, vemo_fit (K, y, "Lambda", best.lambda).alpha))
    failures{end+1} = "best.model is not the model of the chosen lambda on all points";
  endif
  if (! isequal (size (scores.fold_error), [2 4]) ...
      || max (abs (scores.error - scores.fold_error * accumarray (best.folds, 1) / 240)) > 1e-12)
    failures{end+1} = "the pooled error is not the fold errors weighted by the fold sizes";
  endif
endfunction

## Importance weighting changes the choice.  The label follows the sign
## of a where s < 0 and the sign of b where s > 0; the training points
## have s ~ N(-1, 1) (84% with s < 0), the test points s ~ N(1, 0.5).
## One candidate kernel sees only a, the other only b.  Unweighted,
## cross-validation scores the training region and picks the kernel on
## a; weighted by the true density ratio of s, it scores the test region
## and picks the kernel on b, which is also the better one on the test
## points.
function failures = importance_weights_change_the_choice (~)
  failures = {};
  [A, s, st, At] = shifted_draws ();
  label = @(A, s) 1 + ((s < 0) .* (A(:, 1) > 0) + (s >= 0) .* (A(:, 2) > 0));
  y = label (A, s);
  yt = label (At, st);
  Ks = {A(:, 1) * A(:, 1)' + 1, A(:, 2) * A(:, 2)' + 1};
  Kts = {A(:, 1) * At(:, 1)' + 1, A(:, 2) * At(:, 2)' + 1};
  ratio = exp (-(s - 1) .^ 2 / (2 * 0.25)) / 0.5 ./ exp (-(s + 1) .^ 2 / 2);
  plain = vemo_cv ([], y, "Kernels", Ks, "Lambda", [1e-3 1e-1]);
  weighted = vemo_cv ([], y, "Kernels", Ks, "Lambda", [1e-3 1e-1], "Weights", ratio);
  accuracy = @(b) mean (vemo_classify (b.model, Kts{b.kernel}) == yt);
  if (plain.kernel != 1 || weighted.kernel != 2 || ! (accuracy (weighted) > accuracy (plain)))
    failures{end+1} = sprintf (["kernels chosen: %d without weights, %d with (expected 1 and 2); " ...
                                "test accuracies %.3f and %.3f"], plain.kernel, weighted.kernel, ...
                               accuracy (plain), accuracy (weighted));
  endif
endfunction

## A class of two points cannot be in every fold's training and test
## part: it is still a class of every fold, its probability 0 where it
## has no training point, and the scores stay finite.
function failures = class_too_small_for_every_fold (~)
  failures = {};
  ## Xs continues the random stream past the shifted problem's draws.
  shifted_draws ();
  y = [ones(20, 1); 2 * ones(20, 1); 3; 3];
  Xs = [randn(20, 2); randn(20, 2) + 3; 10, 10; 10.5, 10];
  [best, scores] = vemo_cv (vemo_kernel (Xs, [], "rbf", 1), y, "Lambda", [1e-3 1e-2]);
  if (! all (isfinite ([scores.error; scores.logloss])) || rows (best.model.alpha) != 3)
    failures{end+1} = sprintf ("a class of two points: scores %s, %d classes in the model", ...
                               mat2str ([scores.error, scores.logloss]), rows (best.model.alpha));
  endif
endfunction

## Raw points: the same scores and model as the Gram-matrix path over
## the Gram matrices of the same widths of the standardised points; the
## default widths are the median distance times 2.^(-2:2).
function failures = raw_points_equal_the_gram_path (~)
  failures = {};
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  [raw, raw_scores] = vemo_cv (Xr, yr, "Kernel", "rbf", "Lambda", grid, "Folds", 3, "Verbose", 0);
  Z = (Xr - raw.model.center) ./ raw.model.scale;
  [~, median_width] = vemo_kernel (Z);
  widths = unique (raw_scores.sigma)';
  Ks = arrayfun (@(s) vemo_kernel (Z, [], "rbf", s), widths, "UniformOutput", false);
  [gram, gram_scores] = vemo_cv ([], yr, "Kernels", Ks, "Lambda", grid, "Folds", 3);
  if (! isequal (widths, median_width * 2 .^ (-2:2)))
    failures{end+1} = sprintf ("raw points: widths %s, not the median %g times 2.^(-2:2)", mat2str (widths, 4), median_width);
  endif
  if (! isequal ([raw_scores.error, raw_scores.logloss], [gram_scores.error, gram_scores.logloss]) ...
      || raw.kernel != gram.kernel || raw.sigma != widths(raw.kernel) ...
      || ! isequal (raw.model.alpha, gram.model.alpha) || raw.model.sigma != raw.sigma)
    failures{end+1} = "raw points: scores or model differ from the Gram-matrix path";
  endif
  if (! isequal (vemo_classify (raw.model, Xr(1:9, :)), vemo_classify (gram.model, Ks{gram.kernel}(:, 1:9))))
    failures{end+1} = "raw points: the chosen model does not classify new points as the Gram-matrix path";
  endif
  [lin, lin_scores] = vemo_cv (Xr, yr, "Kernel", "linear", "Lambda", grid, "Folds", 3);
  if (rows (lin_scores.error) != 3 || ! all (isnan (lin_scores.sigma)) || ! strcmp (lin.model.kernel, "linear"))
    failures{end+1} = "raw points, linear kernel: not one candidate of 3 lambda values";
  endif
endfunction

## Integer K is taken at its values.
function failures = integer_K_taken_at_values (~)
  failures = {};
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  Ki = integer_kernel (Xr);
  [~, int_scores] = vemo_cv (int32 (Ki), yr, "Lambda", grid);
  [~, double_scores] = vemo_cv (Ki, yr, "Lambda", grid);
  if (! isequaln (int_scores, double_scores))
    failures{end+1} = "int32 K is not cross-validated as its double values";
  endif
endfunction

## A fold whose held-out points have weight 0: its fold scores are NaN,
## the pooled scores are the weighted mean over the other folds.
function failures = fold_of_weight_0 (~)
  failures = {};
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  Ki = integer_kernel (Xr);
  [wz, folds] = weights_leaving_fold_2_empty (Ki, yr, grid);
  warning ("off", "vemo:emptyFold", "local");
  [~, zs] = vemo_cv (Ki, yr, "Lambda", grid, "Folds", 3, "Weights", wz);
  in = folds != 2;
  pooled = zs.fold_error(:, [1 3]) * [sum(wz(folds == 1)); sum(wz(folds == 3))] / sum (wz);
  if (! all (isnan ([zs.fold_error(:, 2); zs.fold_logloss(:, 2)])) || any (isnan (zs.error)) ...
      || max (abs (zs.error - pooled)) > 1e-12)
    failures{end+1} = sprintf ("a fold of weight 0: fold errors %s, pooled %s", mat2str (zs.fold_error, 3), ...
                               mat2str (zs.error', 3));
  endif
endfunction

## Progress: level 2 a line per lambda of each width (all folds of a
## lambda train together), level 0 nothing, and the default level
## nothing on a call this short.
function failures = progress_lines (~)
  failures = {};
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  Ki = integer_kernel (Xr);
  text2 = evalc ("vemo_cv (Xr, yr, 'Kernel', 'rbf', 'Sigma', [1 2], 'Lambda', grid, 'Folds', 3, 'Verbose', 2);");
  text0 = evalc ("vemo_cv (Xr, yr, 'Kernel', 'rbf', 'Sigma', [1 2], 'Lambda', grid, 'Folds', 3, 'Verbose', 0);");
  text1 = evalc ("vemo_cv (Ki, yr, 'Lambda', grid);");
  progress = @(text) regexp (text, "^vemo_cv: [^\n]*", "match", "lineanchors");
  lines = progress (text2);
  if (numel (lines) != 2 * numel (grid) + 2 + 1 ...
      || isempty (regexp (lines{1}, "lambda 1 \\(1 of 3\\) done on all 3 folds, [0-9.]+ s elapsed")) ...
      || isempty (strfind (text2, "sigma 2 of 2 (2)")) || ! isempty (progress (text0)) ...
      || ! isempty (progress (text1)))
    failures{end+1} = sprintf ("progress lines: level 2 printed \"%s\", level 0 \"%s\", the default \"%s\"", ...
                               text2, text0, text1);
  endif
endfunction

## Folds given: a vector of fold numbers gives the scores of the same
## folds dealt from a count, and becomes best.folds.
function failures = folds_given_as_a_vector (~)
  failures = {};
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  Ki = integer_kernel (Xr);
  [dealt, dealt_scores] = vemo_cv (Ki, yr, "Lambda", grid, "Folds", 3, "Seed", 4);
  [given, given_scores] = vemo_cv (Ki, yr, "Lambda", grid, "Folds", dealt.folds');
  if (! isequal (given.folds, dealt.folds) || ! isequaln (given_scores, dealt_scores))
    failures{end+1} = "folds given as a vector: not the scores of the same folds dealt from a count";
  endif
endfunction

## Each row: what, the arguments of vemo_cv, the identifier of its refusal.
function failures = refusals (~)
  failures = {};
  X = curved_boundary_problem ();
  [Xr, yr] = raw_points ();
  ## A training part of weight 0 leaves a fold without held-out weight too.
  warning ("off", "vemo:emptyFold", "local");
  K = vemo_kernel (X(1:20, :));
  y = rule (X(1:20, :));
  w20 = 1 + (1:20)' / 20;
  refusals = {
    "one fold", {K, y, "Folds", 1}, "vemo:badFolds"
    "more folds than points", {K, y, "Folds", 21}, "vemo:badFolds"
    "2.5 folds", {K, y, "Folds", 2.5}, "vemo:badFolds"
    "training part of 2 points", {K(1:4, 1:4), y(1:4), "Folds", 2}, "vemo:badFolds"
    "empty lambda grid", {K, y, "Lambda", []}, "vemo:badOption"
    "negative lambda in the grid", {K, y, "Lambda", [1 -1]}, "vemo:badLambda"
    "K and Kernels", {K, y, "Kernels", {K}}, "vemo:badOption"
    "Kernels not a cell", {[], y, "Kernels", K}, "vemo:badOption"
    "Kernels of two sizes", {[], y, "Kernels", {K, K(1:19, 1:19)}}, "vemo:badOption"
    "a kernel not symmetric", {[], y, "Kernels", {K, K + triu(K, 1)}}, "vemo:notSymmetric"
    "unknown criterion", {K, y, "Criterion", "auc"}, "vemo:badOption"
    "seed NaN", {K, y, "Seed", NaN}, "vemo:badOption"
    "weights of 19", {K, y, "Weights", ones(19, 1)}, "vemo:badWeights"
    "training part of weight 0", {K, y, "Folds", 2, "Seed", 1, "Weights", (1:20)' == 1}, "vemo:badWeights"
    "unknown option", {K, y, "Fold", 3}, "vemo:badOption"
    "seed 1.5", {K, y, "Seed", 1.5}, "vemo:badOption"
    "seed -1", {K, y, "Seed", -1}, "vemo:badOption"
    "seed 2^31", {K, y, "Seed", 2^31}, "vemo:badOption"
    "verbose 3", {K, y, "Verbose", 3}, "vemo:badOption"
    "verbose text", {K, y, "Verbose", "on"}, "vemo:badOption"
    "Kernel and Kernels", {Xr, yr, "Kernel", "rbf", "Kernels", {K}}, "vemo:badOption"
    "Sigma without Kernel", {K, y, "Sigma", [1 2]}, "vemo:badOption"
    "Sigma for the linear kernel", {Xr, yr, "Kernel", "linear", "Sigma", [1 2]}, "vemo:badOption"
    "Sigma grid with 0", {Xr, yr, "Kernel", "rbf", "Sigma", [1 0]}, "vemo:badOption"
    "Sigma grid a matrix", {Xr, yr, "Kernel", "rbf", "Sigma", ones(2)}, "vemo:badOption"
    "unknown Kernel", {Xr, yr, "Kernel", "poly"}, "vemo:badKind"
    "NaN in X", {set_at(Xr, 3, NaN), yr, "Kernel", "rbf"}, "vemo:badInput"
    "Method unknown", {K, y, "Method", "fast"}, "vemo:badOption"
    "K not positive semi-definite", {K - 2 * eye(20), y, "Folds", 2}, "vemo:notPSD"
    "fold numbers of 19 points", {K, y, "Folds", mod(0:18, 2) + 1}, "vemo:badFolds"
    "fold number 0", {K, y, "Folds", mod(0:19, 2)}, "vemo:badFolds"
    "fold number 1.5", {K, y, "Folds", [1.5, mod(1:19, 2) + 1]}, "vemo:badFolds"
    "fold 2 of 3 unused", {K, y, "Folds", 1 + 2 * mod(0:19, 2)}, "vemo:badFolds"
    "one fold given", {K, y, "Folds", ones(1, 20)}, "vemo:badFolds"
    "given folds, training part of 2", {K, y, "Folds", [1 1 ones(1, 18) * 2]}, "vemo:badFolds"
    "Flatten without Weights", {K, y, "Flatten", "auto"}, "vemo:badOption"
    "Flatten above 1", {K, y, "Weights", w20, "Flatten", [0 2]}, "vemo:badOption"
    "Flatten NaN", {K, y, "Weights", w20, "Flatten", NaN}, "vemo:badOption"
    "Flatten text", {K, y, "Weights", w20, "Flatten", "half"}, "vemo:badOption"
    "ExtendGrid text", {K, y, "ExtendGrid", "yes"}, "vemo:badOption"
  };
  failures = [failures, refusal_failures("vemo_cv", @vemo_cv, refusals)];
endfunction

## Warnings: a choice at the edge of its grid, weights on few points, a
## final model without its certificate, a fold without held-out weight;
## none for an interior choice.  The last rows choose from the grid of
## the lambda test above, whose best value lies inside it.
function failures = warnings (~)
  failures = {};
  [X, yl, Kl] = curved_boundary_problem ();
  [Xr, yr] = raw_points ();
  grid = [1e-4 1e-2 1];
  Ki = integer_kernel (Xr);
  wz = weights_leaving_fold_2_empty (Ki, yr, grid);
  K = vemo_kernel (X(1:20, :));
  y = rule (X(1:20, :));
  few = [100; ones(19, 1)];
  ## A linear model of three coefficients on 300 noisy points: at lambda
  ## 1e-8 and 1e-7 its held-out log-loss differs by about 1e-7 of itself
  ## (and not by 0), so that the choice of that grid of two lies at one of
  ## its ends, and that end has settled: no warning, however the tie falls.
  randn ("state", 1);
  rand ("state", 1);
  Xn = randn (300, 2);
  yn = 1 + (rand (300, 1) < 1 ./ (1 + exp (-3 * Xn(:, 1))));
  Kn = Xn * Xn' + 1;
  warnings = {
    "lambda at the small end", {Kl, yl, "Lambda", [1e-6 1e2]}, "vemo:gridEdge"
    "lambda at the large end", {Kl, yl, "Lambda", [1e-9 1e-7], "Criterion", "logloss"}, "vemo:gridEdge"
    "width at an end", {Xr, yr, "Kernel", "rbf", "Sigma", [0.01 0.02], "Lambda", 1e-3}, "vemo:gridEdge"
    "weights mostly on one point", {K, y, "Weights", few, "Lambda", 1e-2}, "vemo:lowESS"
    "MaxIterations 0", {Kl, yl, "Lambda", 1e-2, "MaxIterations", 0}, "vemo:notOptimal"
    "a fold of weight 0", {Ki, yr, "Lambda", grid, "Folds", 3, "Weights", wz}, "vemo:emptyFold"
    "an interior choice", {Kl, yl, "Lambda", [1e-7 1e-3 1e1], "Criterion", "logloss"}, ""
    "default widths, default lambda", {Xr, yr, "Kernel", "rbf", "Verbose", 0}, ""
    "widths given, one far too small", {Xr, yr, "Kernel", "rbf", "Sigma", [1e-4 1], "Lambda", 1e-3}, "vemo:sigmaScale"
    "labels of one class", {K, ones(20, 1), "Lambda", 1e-2}, "vemo:oneClass"
    "an end whose scores have settled", {Kn, yn, "Lambda", [1e-8 1e-7], "Criterion", "logloss"}, ""
    "one lambda", {Kl, yl, "Lambda", 1e-2}, ""
  };
  failures = [failures, warning_failures("vemo_cv", @vemo_cv, warnings)];
endfunction

## One 'vemo:sigmaScale' a call, naming every width given that is out of
## scale.
function failures = widths_out_of_scale_in_one_warning (~)
  failures = {};
  [Xr, yr] = raw_points ();
  text = evalc ("vemo_cv (Xr, yr, 'Kernel', 'rbf', 'Sigma', [1e-4 2e-4 1 1e3], 'Lambda', 1e-3, 'Verbose', 0);");
  if (numel (strfind (text, "vemo_cv: the RBF widths")) != 1 || isempty (strfind (text, "0.0001, 0.0002 are")) ...
      || isempty (strfind (text, "width 1000 is")))
    failures{end+1} = sprintf ("widths out of scale: warned \"%s\"", text);
  endif
endfunction

## Labels from a curved boundary with 15% of them flipped, RBF kernel of
## width 0.5; fresh points Xt, yt of the same flip rate.
function [X, y, K, Xt, yt] = curved_boundary_problem ()
  randn ("state", 5);
  rand ("state", 5);
  X = randn (240, 2) * 1.5;
  y = rule (X);
  flip = rand (240, 1) < 0.15;
  y(flip) = 3 - y(flip);
  Xt = randn (3000, 2) * 1.5;
  yt = rule (Xt);
  yt(1:450) = 3 - yt(1:450);
  K = vemo_kernel (X, [], "rbf", 0.5);
endfunction

function y = rule (X)
  y = 1 + (X(:, 2) > sin (2 * X(:, 1)));
endfunction

## The draws of the shifted problem: features A, shift coordinate s of the
## training points, st of the test points, test features At.
function [A, s, st, At] = shifted_draws ()
  randn ("state", 11);
  n = 400;
  A = randn (n, 2);
  s = randn (n, 1) - 1;
  st = 0.5 * randn (n, 1) + 1;
  At = randn (n, 2);
endfunction

## Raw points in 3-D, the third column constant.
function [Xr, yr] = raw_points ()
  randn ("state", 4);
  Xr = [randn(60, 2) * diag([1 3]), 5 * ones(60, 1)];
  yr = rule (Xr(:, 1:2) ./ [1 3]);
endfunction

## An integer Gram matrix of the raw points.
function Ki = integer_kernel (Xr)
  Xi = round (3 * Xr(:, 1:2));
  Ki = Xi * Xi' + 1;
endfunction

## Weights 0 on the held-out points of fold 2 of 3 (and 3 on the first
## point), with those folds.
function [wz, folds] = weights_leaving_fold_2_empty (Ki, yr, grid)
  folds = vemo_cv (Ki, yr, "Lambda", grid, "Folds", 3).folds;
  wz = double (folds != 2);
  wz(1) = 3;
endfunction

## Importance-weighted cross-validation of the flattening exponent, on
## problems whose answer is known (covariate shift in x1: training x1 ~
## N(0, 1), test x1 ~ N(1.5, 0.5^2), the true density ratio as weights;
## linear kernel X*X' + 1).  Well specified (labels from a logistic model
## linear in 16 features, 300 points): unweighted training is unbiased and
## weighting only adds variance, so gamma = 0 is better on the test points
## and cross-validation should score it better on average.  Misspecified
## (4 features, the logit quadratic in x1, 200 points): the linear model
## must fit where the test points are, so gamma = 1 is better.  Measured
## over the seeds 1..10: well specified, gamma 0 scored lower in 9 of 10
## (mean held-out log-loss 0.337 against 0.429; on fresh test points 0.345
## against 0.417), mean chosen gamma 0.1; misspecified, gamma 1 lower in 9
## of 10 (0.531 against 0.647; fresh 0.506 against 0.629), mean chosen 0.9.
## The rows of gamma 1 are those of a call without 'Flatten', those of
## gamma 0 those of 'Flatten', 0 alone (to rounding: the pooling products
## run on tables of other sizes), and the final model
## is trained with the weights flattened by the gamma chosen.
function failures = flatten_chooses_gamma_on_known_problems (~)
  failures = {};
  sig = @(t) 1 ./ (1 + exp (-t));
  problems = {
    "well specified", 300, 16, false
    "misspecified", 200, 4, true
  };
  grid = [1e-4 1e-3 1e-2 1e-1 1];
  for p = 1:rows (problems)
    [what, N, d, mis] = problems{p, :};
    beta = [1.5, (-1) .^ (1:d-1) .* linspace(1, 0.3, d - 1)]';
    if (mis)
      f = @(X) X(:, 2:end) * beta(2:end) + 3 * (1 - (X(:, 1) - 1) .^ 2);
    else
      f = @(X) X * beta;
    endif
    held_out = zeros (10, 2);
    fresh = zeros (10, 2);
    chosen = zeros (10, 1);
    for seed = 1:10
      randn ("state", seed);
      rand ("state", seed);
      X = randn (N, d);
      y = 1 + (rand (N, 1) < sig (f (X)));
      Xt = randn (2000, d);
      Xt(:, 1) = 1.5 + 0.5 * Xt(:, 1);
      yt = 1 + (rand (2000, 1) < sig (f (Xt)));
      ratio = exp (-(X(:, 1) - 1.5) .^ 2 / 0.5 + X(:, 1) .^ 2 / 2) / 0.5;
      K = X * X' + 1;
      [best, scores] = vemo_cv (K, y, "Weights", ratio, "Flatten", [0 1], "Lambda", grid, ...
                                "Criterion", "logloss", "ExtendGrid", true, "Verbose", 0);
      chosen(seed) = best.flatten;
      for g = 1:2
        in = scores.flatten == g - 1;
        lambdas = scores.lambda(in);
        [held_out(seed, g), j] = min (scores.logloss(in));
        [~, P] = vemo_classify (vemo_fit (K, y, "Lambda", lambdas(j), "Weights", ratio .^ (g - 1)), X * Xt' + 1);
        fresh(seed, g) = mean (-log (P(sub2ind (size (P), (1:2000)', yt))));
      endfor
      if (seed == 1)
        ## The same grid, not extended, without and with 'Flatten'.
        [~, plain] = vemo_cv (K, y, "Weights", ratio, "Lambda", grid, "Criterion", "logloss", "Verbose", 0);
        [fixed, both] = vemo_cv (K, y, "Weights", ratio, "Flatten", [0 1], "Lambda", grid, ...
                                 "Criterion", "logloss", "Verbose", 0);
        one = both.flatten == 1;
        ## Gamma 0 trains beside gamma 1 in the same calls, as it trains alone.
        [~, zero] = vemo_cv (K, y, "Weights", ratio, "Flatten", 0, "Lambda", grid, ...
                             "Criterion", "logloss", "Verbose", 0);
        if (max (max (abs ([zero.lambda, zero.error, zero.logloss, zero.fold_logloss] ...
                           - [both.lambda(! one), both.error(! one), both.logloss(! one), both.fold_logloss(! one, :)]))) > 1e-12)
          failures{end+1} = sprintf ("%s: the rows of gamma 0 are not as with 'Flatten', 0 alone", what);
        endif
        flat = ratio .^ fixed.flatten;
        if (max (max (abs ([plain.lambda, plain.error, plain.logloss, plain.fold_logloss] ...
                           - [both.lambda(one), both.error(one), both.logloss(one), both.fold_logloss(one, :)]))) > 1e-12 ...
            || ! isequal (both.flatten', kron ([0 1], ones (1, 5))) || ! all (plain.flatten == 1) ...
            || max (abs (fixed.model.weights - flat / sum (flat))) > 1e-15)
          failures{end+1} = sprintf ("%s: the rows of gamma 1 or the final model's weights are not as without 'Flatten'", what);
        endif
      endif
    endfor
    better = 1 + mis;    # the column of the gamma that should win
    if (! (mean (held_out(:, better)) < mean (held_out(:, 3 - better))) ...
        || ! (mean (fresh(:, better)) < mean (fresh(:, 3 - better))) || (mean (chosen) > 0.5) == ! mis)
      failures{end+1} = sprintf (["%s: mean held-out log-loss of gamma 0 and 1 %.4f, %.4f; on fresh points " ...
                                  "%.4f, %.4f; mean gamma chosen %.2f"], what, mean (held_out), mean (fresh), ...
                                 mean (chosen));
    endif
  endfor
endfunction

## Grids that find their optimum.  The default lambda grid, 10^-6 .. 10,
## on labels of a noiseless curved boundary chooses its smallest value;
## vemo_cv tries smaller ones a step at a time until the choice is inside,
## with no warning.  Two clusters far apart, which a linear kernel
## separates with a wide margin, score better the smaller lambda is: the
## grid goes down to its limit, 1e-10, and warns there.  A grid given is
## extended only with 'ExtendGrid' true, in its own step (here 100); so is
## a grid of widths given (step 2), each new width with the whole lambda
## grid.
function failures = grids_extend_to_their_optimum (~)
  [~, yl, Kl] = curved_boundary_problem ();
  [Xr, yr] = raw_points ();
  failures = {};
  randn ("state", 10);
  X = randn (150, 2);
  y = 1 + (X(:, 2) > X(:, 1) .^ 2 / 2 - 1);
  K = vemo_kernel (X, [], "rbf", 2);
  randn ("state", 3);
  C = [randn(75, 2); randn(75, 2) + 6];
  two = 1 + ((1:150)' > 75);
  cases = {
    "noiseless labels, default grid", {K, y, "Criterion", "logloss"}, "", @(l) min (l) < 1e-6
    "clusters far apart, default grid", {C * C' + 1, two, "Criterion", "logloss"}, "limit 1e-10", ...
    @(l) abs (min (l) - 1e-10) < 1e-20
    "a grid given", {Kl, yl, "Lambda", [1e-1 1e1], "Criterion", "logloss"}, "ExtendGrid", @(l) isequal (l', [1e-1 1e1])
    "a grid given, ExtendGrid", {Kl, yl, "Lambda", [1e-1 1e1], "Criterion", "logloss", "ExtendGrid", true}, "", ...
    @(l) any (abs (l - 1e-3) < 1e-18)
  };
  for i = 1:rows (cases)
    [what, args, expected, grid_ok] = cases{i, :};
    lastwarn ("");
    [best, scores] = vemo_cv (args{:}, "Verbose", 0);
    [message, id] = lastwarn ();
    lambdas = unique (scores.lambda);
    inside = best.lambda > min (lambdas) && best.lambda < max (lambdas);
    if (! grid_ok (lambdas) || isempty (expected) != ! strcmp (id, "vemo:gridEdge") ...
        || (! isempty (expected) && isempty (strfind (message, expected))) || isempty (expected) != inside ...
        || numel (scores.lambda) != numel (lambdas))
      failures{end+1} = sprintf ("%s: lambda %g chosen of %s; warning %s \"%s\"", what, best.lambda, ...
                                 mat2str (lambdas', 3), id, message);
    endif
  endfor
  ## Every candidate close to the best has its own lambdas extended: K / 10
  ## at lambda scores as K at 10 lambda, so its best lies at the bottom of
  ## the grid, within 1% of the best of all (K's, at the top), and it alone
  ## gets a lambda below the grid; K / 1000, at its bottom too but far
  ## worse, is not trained further, nor is K below the grid.
  randn ("state", 10);
  rand ("state", 10);
  Xe = randn (200, 2);
  ye = 1 + (Xe(:, 2) > Xe(:, 1) .^ 2 / 2 - 1 + 0.5 * randn (200, 1));
  Ke = vemo_kernel (Xe, [], "rbf", 1);
  grid = [3e-4 1e-3 3e-3];
  lastwarn ("");
  [best, scores] = vemo_cv ([], ye, "Kernels", {Ke, Ke / 10, Ke / 1000}, "Lambda", grid, ...
                            "ExtendGrid", true, "Criterion", "logloss", "Verbose", 0);
  [~, id] = lastwarn ();
  own = @(k) sort (scores.lambda(scores.kernel == k))';
  close = @(a, b) numel (a) == numel (b) && max (abs (a - b) ./ b) < 1e-12;
  if (! close (own (1), [grid 9e-3]) || ! close (own (2), [9e-5 grid]) || ! close (own (3), grid) ...
      || best.kernel != 1 || abs (best.lambda - 3e-3) > 1e-15 || strcmp (id, "vemo:gridEdge"))
    failures{end+1} = sprintf ("widths' own lambdas: %s, %s, %s; chose kernel %d lambda %g; warning %s", ...
                               mat2str (own (1), 3), mat2str (own (2), 3), mat2str (own (3), 3), ...
                               best.kernel, best.lambda, id);
  endif
  ## Widths: [0.01 0.02] times the median distance chooses the larger;
  ## with ExtendGrid the grid doubles until the choice is inside.
  [~, median_width] = vemo_kernel ((Xr - mean (Xr)) ./ max (std (Xr), eps));
  lastwarn ("");
  [best, scores] = vemo_cv (Xr, yr, "Kernel", "rbf", "Sigma", [0.01 0.02] * median_width, "Lambda", 1e-3, ...
                            "ExtendGrid", true, "Verbose", 0);
  [~, id] = lastwarn ();
  widths = scores.sigma' / median_width;
  if (strcmp (id, "vemo:gridEdge") || numel (widths) < 3 || max (abs (widths(3:end) ./ widths(2:end-1) - 2)) > 1e-12 ...
      || ! (best.sigma > 0.02 * median_width && best.sigma < max (scores.sigma)) ...
      || best.model.sigma != best.sigma || best.sigma != scores.sigma(best.kernel))
    failures{end+1} = sprintf ("widths extended: %s times the median chosen %g, warning %s", ...
                               mat2str (widths, 3), best.sigma / median_width, id);
  endif
endfunction

## A cvpartition of Octave's statistics package (installed by
## tools/deps.sh): fold i is its test set i; a partition whose test sets
## leave points out (a holdout) is refused.
function failures = cvpartition_folds (~)
  X = curved_boundary_problem ();
  K = vemo_kernel (X(1:20, :));
  y = rule (X(1:20, :));
  failures = {};
  quiet = warning ("off", "all");
  pkg load statistics
  warning (quiet);
  unwind_protect
    c = cvpartition (y, "KFold", 4);
    best = vemo_cv (K, y, "Folds", c, "Lambda", 1e-2);
    for i = 1:4
      if (! isequal (best.folds == i, test (c, i)(:)))
        failures{end+1} = sprintf ("cvpartition: fold %d is not its test set %d", i, i);
      endif
    endfor
    try
      vemo_cv (K, y, "Folds", cvpartition (20, "HoldOut", 0.3));
      failures{end+1} = "cvpartition: a holdout partition is not refused";
    catch e
      if (! strcmp (e.identifier, "vemo:badFolds"))
        failures{end+1} = sprintf ("cvpartition, a holdout: %s (%s)", e.identifier, e.message);
      endif
    end_try_catch
  unwind_protect_cleanup
    pkg unload statistics
  end_unwind_protect
endfunction

## How vemo_cv calls the kernel builder and the module, seen through
## stand-ins ahead of them on the path of a child Octave: the stand-in
## vemo_kernel logs each call and builds the RBF kernel itself, the
## stand-in vemo_train logs each call and trains with a copy of the
## module under another name.  Over 3 widths, each Gram matrix is built
## once, of the N points with themselves, and never within a fold; each
## fold trains its lambda grid from the largest value down, the first
## from 0 and each other from the coefficients of the one before ('Start'),
## and 'schedule' passes no start.
function failures = calls_of_the_kernel_builder_and_module (build_dir)
  [X, y] = raw_points ();
  stand_in = tempname ();
  mkdir (stand_in);
  copyfile (fullfile (build_dir, "vemo_train.mex"), fullfile (stand_in, "vemo_train_module.mex"));
  fid = fopen (fullfile (stand_in, "vemo_kernel.m"), "w");
  fprintf (fid, "%s\n", ...
    "function [K, sigma] = vemo_kernel (X, Z, kind, sigma)", ...
    "  global kernel_calls", ...
    "  kernel_calls(end+1, :) = [rows(X), rows(Z), columns(Z), sigma];", ...
    "  sq = sum (X .^ 2, 2);", ...
    "  K = exp (-max (sq + sq' - 2 * (X * X'), 0) / (2 * sigma ^ 2));", ...
    "end");
  fclose (fid);
  fid = fopen (fullfile (stand_in, "vemo_train.m"), "w");
  fprintf (fid, "%s\n", ...
    "function [a, info] = vemo_train (varargin)", ...
    "  global train_calls last", ...
    "  if (nargin < 6), a = vemo_train_module (varargin{:}); return; end", ...
    "  [a, info] = vemo_train_module (varargin{:});", ...
    "  started = isfield (varargin{6}, 'Start');", ...
    "  warm = started && isequal (size (last), size (varargin{6}.Start)) && isequal (last, varargin{6}.Start);", ...
    "  train_calls(end+1, :) = [columns(varargin{1}), varargin{3}, started, warm];", ...
    "  last = a;", ...
    "end");
  fclose (fid);
  data = [tempname() ".mat"];
  save ("-binary", data, "X", "y");
  stmt = sprintf (["addpath ('%s'); load ('%s'); global kernel_calls train_calls last\n" ...
                   "grid = [1e-3 1 1e-1 1e-2];\n" ...
                   "for method = {'converge', 'schedule'}\n" ...
                   "  kernel_calls = zeros (0, 4); train_calls = zeros (0, 4); last = [];\n" ...
                   "  best = vemo_cv (X, y, 'Kernel', 'rbf', 'Sigma', [0.5 1 2], 'Lambda', grid, 'Folds', 3, 'Method', method{1});\n" ...
                   "  printf ('%%s kernels %%s best %%d\\n', method{1}, mat2str (kernel_calls), best.kernel);\n" ...
                   "  printf ('%%s trains %%s\\n', method{1}, mat2str (train_calls));\n" ...
                   "end\n"], stand_in, data);
  [status, out, err] = run_octave_child (build_dir, stmt);
  delete (data);
  confirm_recursive_rmdir (false, "local");
  rmdir (stand_in, "s");
  failures = {};
  N = rows (X);
  for method = {"converge", "schedule"}
    m = method{1};
    kernels = regexp (out, [m " kernels (\\[[^\\]]*\\]) best (\\d)"], "tokens", "once");
    trains = regexp (out, [m " trains (\\[[^\\]]*\\])"], "tokens", "once");
    if (status != 0 || isempty (kernels) || isempty (trains))
      failures{end+1} = sprintf ("stand-ins, %s: status %d, output \"%s\", errors \"%s\"", m, status, out, err);
      continue;
    endif
    calls = eval (kernels{1});
    best = str2double (kernels{2});
    widths = [0.5 1 2, 0.5 * 2 .^ (best - 1) * ones(1, best != 3)];
    if (! isequal (calls, [N * ones(numel (widths), 1), zeros(numel (widths), 2), widths']))
      failures{end+1} = sprintf ("stand-ins, %s: kernel calls [rows X, rows Z, columns Z, sigma] %s", m, kernels{1});
    endif
    calls = eval (trains{1});
    ntr = N - accumarray (vemo_cv (eye (N), y, "Folds", 3, "Lambda", 1).folds, 1)';
    descending = [1 1e-1 1e-2 1e-3];
    expected = zeros (0, 4);
    for k = 1:3
      if (strcmp (m, "converge"))
        ## All folds of a lambda in one call, on the whole K, each from its
        ## solution of the lambda before.
        expected = [expected; N * ones(4, 1), descending', [0; 1; 1; 1] * [1 1]];
        continue;
      endif
      for f = 1:3
        expected = [expected; ntr(f) * ones(4, 1), descending', zeros(4, 2)];
      endfor
    endfor
    expected = [expected; N, 0, 0, 0];
    if (! isequal (size (calls), size (expected)) || ! isequal (calls(1:end-1, :), expected(1:end-1, :)) ...
        || calls(end, 1) != N || calls(end, 3) != 0)
      failures{end+1} = sprintf ("stand-ins, %s: training calls [N, lambda, started, from the last] %s", m, trains{1});
    endif
  endfor
endfunction

## 'Flatten' 'auto' on the covariate-shift toy of importance-weighted
## cross-validation (iwcv_toy_problem), on two data sets whose estimated
## weights rest on 6 and 9 of the 500 points: the weighted held-out scores
## are then mostly noise, which the gamma chosen once followed (0.25 and
## 0.5, which cost 2.4 and 3 points against unweighted training); the
## one-standard-error rule falls back to gamma 0. The scores carry the
## standard errors of the weighted scores.
function failures = flatten_auto_on_the_toy_falls_back_to_0 (~)
  failures = {};
  warning ("off", "vemo:lowESS", "local");
  warning ("off", "vemo:gridEdge", "local");
  for seed = [2 8]
    [Xtr, ytr, Xte] = iwcv_toy_problem (seed);
    w = vemo_weights (Xtr, Xte, "Verbose", 0);
    [best, scores] = vemo_cv (Xtr, ytr, "Kernel", "rbf", "Weights", w, "Flatten", "auto", "Verbose", 0);
    chosen = find (scores.flatten == best.flatten & scores.lambda == best.lambda & scores.sigma == best.sigma);
    if (best.flatten != 0 || numel (chosen) != 1 || ! (scores.error_se(chosen) > 0) ...
        || ! isequal (size (scores.error_se), size (scores.error)) || any (scores.logloss_se < 0))
      failures{end+1} = sprintf ("toy seed %d: 'Flatten' 'auto' chose gamma %g (standard error %g)", seed, ...
                                 best.flatten, scores.error_se(chosen(1)));
    endif
  endfor
endfunction
