## test_weights (build_dir)
##
## vemo_weights on Gaussians whose density ratio is known in closed form:
## uLSIF and the classifier against the true ratio, the choice of 'auto' on
## a problem each method wins, uLSIF's closed-form leave-one-out score
## against a held-out loop, the progress lines, and the refusals.  Each
## case is a subfunction; a failure names its case.
function test_weights (build_dir)
  addpath (build_dir);
  cases = {@ulsif_follows_the_true_ratio, @classifier_follows_the_true_ratio, ...
           @auto_chooses_the_method_nearer_the_truth, @ulsif_leave_one_out_matches_refits, ...
           @help_names_the_methods_and_papers, @progress_lines, @overlap_refused_or_trained, ...
           @refusals, @auto_scales_each_fold_ratio_to_mean_1};
  report (run_cases (cases, build_dir));
endfunction

## uLSIF: training points from N(0, I), test points from N([0.8 0],
## 0.6^2 I), in the plane.  Over the seeds 1..20 the correlation of the
## weights with the true ratio ranged from 0.878 to 0.992 (median 0.966);
## 0.85 leaves room for that spread, while weights that miss the shift
## (equal weights, or a ratio centred elsewhere) correlate far less.
function failures = ulsif_follows_the_true_ratio (~)
  failures = {};
  for seed = 1:5
    randn ("state", seed);
    Xtr = randn (400, 2);
    Xte = 0.6 * randn (300, 2) + [0.8, 0];
    ratio = gauss (Xtr, [0.8 0], 0.6) ./ gauss (Xtr, [0 0], 1);
    [w, ess, info] = vemo_weights (Xtr, Xte, "Method", "ulsif");
    c = corr (w, ratio);
    if (! (c > 0.85))
      failures{end+1} = sprintf ("uLSIF, seed %d: correlation with the true ratio %.4f, expected above 0.85", seed, c);
    endif
    failures = [failures, weight_failures(sprintf ("uLSIF, seed %d", seed), w, ess, 400)];
    if (! strcmp (info.method, "ulsif") || ! isempty (info.classifier) || ! isnan (info.scores.ulsif)
        || ! isequal (w, info.ulsif.weights) || ! isequal (info.ratio, info.ulsif.ratio))
      failures{end+1} = sprintf ("uLSIF, seed %d: info does not describe uLSIF alone", seed);
    endif
  endfor
endfunction

## The classifier on two Gaussians of different covariances: training
## points from N(0, I), test points from N([0.3 0], diag(0.5^2, 0.7^2)).
## A linear classifier cannot draw the closed boundary that a change of
## spread needs; the RBF one can.  Over the seeds 1..5 the RBF
## classifier's weights correlated 0.972 to 0.995 with the true ratio,
## the linear one's 0.19 to 0.27.
function failures = classifier_follows_the_true_ratio (~)
  failures = {};
  for seed = 1:2
    randn ("state", seed);
    Xtr = randn (300, 2);
    Xte = [0.3 0] + [0.5 0.7] .* randn (300, 2);
    ratio = gauss (Xtr, [0.3 0], [0.5 0.7]) ./ gauss (Xtr, [0 0], [1 1]);
    [w, ess, info] = vemo_weights (Xtr, Xte, "Method", "classifier", "Verbose", 0);
    c = corr (w, ratio);
    if (! (c > 0.9))
      failures{end+1} = sprintf ("classifier, seed %d: correlation with the true ratio %.4f, expected above 0.9", seed, c);
    endif
    failures = [failures, weight_failures(sprintf ("classifier, seed %d", seed), w, ess, 300)];
    if (! strcmp (info.method, "classifier") || ! isempty (info.ulsif) || ! strcmp (info.classifier.kernel, "rbf")
        || ! any (info.classifier.sigma == info.classifier.sigmas)
        || ! any (info.classifier.lambda == info.classifier.lambdas)
        || ! isequal (size (info.classifier.logloss), [numel(info.classifier.sigmas), numel(info.classifier.lambdas)]))
      failures{end+1} = sprintf ("classifier, seed %d: info does not describe the classifier's choice", seed);
    endif
    ## The ratio is p(test|x) / p(train|x) * n_train / n_test of the
    ## model, whose points are standardised by the statistics in info.
    Z = ([Xtr; Xte] - info.classifier.mu) ./ info.classifier.sd;
    points = info.classifier.points;
    [~, P] = vemo_classify (info.classifier.model, vemo_kernel (Z(points, :), Z(1:300, :), "rbf", info.classifier.sigma));
    expected = P(:, 2) ./ P(:, 1) * (sum (points <= 300) / sum (points > 300));
    if (max (abs (info.classifier.ratio - expected)) > 1e-12 * max (expected))
      failures{end+1} = sprintf ("classifier, seed %d: the ratio is not p(test|x) / p(train|x) * n_train / n_test", seed);
    endif
  endfor
endfunction

## 'auto' against the truth: on each problem the method whose weights are
## nearer the true ratio (mean squared error, both scaled to mean 1) is
## the one chosen.  Measured over the seeds 1..5: a change of spread in
## 5 dimensions with a linear classifier, where uLSIF wins (its error
## 0.06 to 0.16, the linear classifier's about 1), chosen 5 times of 5;
## a change of mean in 10 dimensions with the default RBF classifier,
## where the classifier wins (0.14 to 0.25 against uLSIF's 0.49 to 0.60),
## chosen 5 times of 5.
function failures = auto_chooses_the_method_nearer_the_truth (~)
  failures = {};
  problems = {
    "spread, 5-D, linear classifier", 5, zeros(1, 5), 0.6 * ones(1, 5), {"ClassifierKernel", "linear"}, "ulsif"
    "mean, 10-D, RBF classifier", 10, [0.7 0.3 zeros(1, 8)], ones(1, 10), {}, "classifier"
  };
  for i = 1:rows (problems)
    [what, d, mu, s, extra, winner] = problems{i, :};
    randn ("state", 1);
    Xtr = randn (300, d);
    Xte = mu + s .* randn (300, d);
    ratio = gauss (Xtr, mu, s) ./ gauss (Xtr, zeros (1, d), ones (1, d));
    ratio = ratio / mean (ratio);
    [w, ess, info] = vemo_weights (Xtr, Xte, "Verbose", 0, extra{:});
    mse_u = mean ((300 * info.ulsif.weights - ratio) .^ 2);
    mse_c = mean ((300 * info.classifier.weights - ratio) .^ 2);
    truth = {"classifier", "ulsif"}{1 + (mse_u < mse_c)};
    if (! strcmp (truth, winner))
      failures{end+1} = sprintf ("%s: the problem no longer favours %s (errors uLSIF %.3f, classifier %.3f)", ...
                                 what, winner, mse_u, mse_c);
    endif
    if (! strcmp (info.method, winner))
      failures{end+1} = sprintf ("%s: 'auto' chose %s (held-out criterion uLSIF %.4g, classifier %.4g; errors %.3f, %.3f)", ...
                                 what, info.method, info.scores.ulsif, info.scores.classifier, mse_u, mse_c);
    endif
    best = {"classifier", "ulsif"}{1 + (info.scores.ulsif <= info.scores.classifier)};
    if (! strcmp (info.method, best) || ! isequal (w, info.(best).weights)
        || abs (info.scores.ulsif - mean (info.fold_scores.ulsif)) > 1e-12 * abs (info.scores.ulsif)
        || ! isequal (size (info.fold_scores.classifier), [5 1]))
      failures{end+1} = sprintf ("%s: the weights, scores and choice in info do not agree", what);
    endif
    failures = [failures, weight_failures(what, w, ess, 300)];
  endfor
endfunction

## The closed-form leave-one-out score against a loop that refits without
## each held-out pair.  The pairs are the first points of each sample in
## the function's own random order, drawn by its private helper.
function failures = ulsif_leave_one_out_matches_refits (build_dir)
  failures = {};
  randn ("state", 3);
  Xtr = randn (60, 2);
  Xte = 0.6 * randn (45, 2) + 0.8;
  [~, ~, info] = vemo_weights (Xtr, Xte, "Method", "ulsif", "Centres", 20, "Sigma", [0.5 1], "Lambda", [0.01 0.1]);
  ## A sparse count is read as the count it holds.
  [~, ~, sparse_info] = vemo_weights (Xtr, Xte, "Method", "ulsif", "Centres", sparse (20), "Sigma", [0.5 1], ...
                                      "Lambda", [0.01 0.1]);
  if (! isequal (sparse_info.ulsif.weights, info.ulsif.weights))
    failures{end+1} = "'Centres' sparse(20): not the weights of 'Centres' 20";
  endif
  info = info.ulsif;
  helper = tempname ();
  mkdir (helper);
  copyfile (fullfile (build_dir, "private", "vemo_permutation.m"), helper);
  addpath (helper);
  te = vemo_permutation (45, 1);
  tr = vemo_permutation (60, 2);
  rmpath (helper);
  confirm_recursive_rmdir (false, "local");
  rmdir (helper, "s");
  if (! isequal (info.centres, Xte(te(1:20), :)))
    failures{end+1} = "the centres are not the first 20 test points in the drawn order";
  endif
  for i = 1:2
    for j = 1:2
      s = info.sigmas(i);
      lambda = info.lambdas(j);
      Ptr = exp (-max (sum (info.centres .^ 2, 2) + sum (Xtr .^ 2, 2)' - 2 * info.centres * Xtr', 0) / (2 * s ^ 2));
      Pte = exp (-max (sum (info.centres .^ 2, 2) + sum (Xte .^ 2, 2)' - 2 * info.centres * Xte', 0) / (2 * s ^ 2));
      total = 0;
      for k = 1:45
        keep_tr = [1:tr(k) - 1, tr(k) + 1:60];
        keep_te = [1:te(k) - 1, te(k) + 1:45];
        a = max (0, (Ptr(:, keep_tr) * Ptr(:, keep_tr)' / 59 + lambda * eye (20)) \ mean (Pte(:, keep_te), 2));
        total += (Ptr(:, tr(k))' * a) ^ 2 / 2 - Pte(:, te(k))' * a;
      endfor
      if (abs (info.loo(i, j) - total / 45) > 1e-9 * abs (total / 45))
        failures{end+1} = sprintf ("sigma %g, lambda %g: leave-one-out score %.12g, the loop gives %.12g", ...
                                   s, lambda, info.loo(i, j), total / 45);
      endif
    endfor
  endfor
  if (info.loo(info.sigmas == info.sigma, info.lambdas == info.lambda) != min (info.loo(:)))
    failures{end+1} = "the chosen width and ridge do not have the lowest score";
  endif
endfunction

## The help text names the method and the papers it follows.
function failures = help_names_the_methods_and_papers (~)
  failures = {};
  text = lower (evalc ("help vemo_weights"));
  for name = {"unconstrained least-squares importance fitting", "kanamori", "qin", "bickel"}
    if (isempty (strfind (text, name{1})))
      failures{end+1} = sprintf ("help vemo_weights does not name \"%s\"", name{1});
    endif
  endfor
endfunction

## Progress: 'Verbose' 2 prints a line per uLSIF width, per classifier
## width, per held-out fold and one for the choice; 0 and a call that
## takes well under the few seconds of level 1 print nothing.
function failures = progress_lines (~)
  failures = {};
  randn ("state", 4);
  Xtr = randn (40, 2);
  Xte = randn (30, 2) + 0.5;
  lines = @(text) numel (regexp (text, '^vemo_weights: .*; [0-9.]+ s$', "match", "lineanchors", "dotexceptnewline"));
  text = evalc ("vemo_weights (Xtr, Xte, 'Verbose', 2, 'Sigma', [0.5 1 2], 'ClassifierSigma', [1 2], 'Folds', 4);");
  if (lines (text) != 3 + 2 + 4 + 1)
    failures{end+1} = sprintf ("'Verbose' 2 printed %d progress lines, expected 10:\n%s", lines (text), text);
  endif
  for level = {0, 1}
    text = evalc ("vemo_weights (Xtr, Xte, 'Verbose', level{1});");
    if (! isempty (text))
      failures{end+1} = sprintf ("'Verbose' %d printed on a quick call:\n%s", level{1}, text);
    endif
  endfor
endfunction

## Overlap: test points 20 units away from a 10-D training sample are
## refused whatever the method, before any estimate (the classifier alone
## answered near-uniform weights there, ESS 195 of 200); test points 6
## standard deviations off along one axis, of which about a tenth lie
## within the training sample's reach, train.
function failures = overlap_refused_or_trained (~)
  failures = {};
  [Xtr, far, near] = overlap_samples ();
  for method = {"auto", "ulsif", "classifier"}
    try
      vemo_weights (Xtr, far, "Method", method{1}, "Verbose", 0);
      failures{end+1} = sprintf ("test points 20 units away, '%s': no error", method{1});
    catch e
      if (! strcmp (e.identifier, "vemo:noOverlap") || isempty (strfind (e.message, "0 of the 200 test points")))
        failures{end+1} = sprintf ("test points 20 units away, '%s': %s (%s)", method{1}, e.identifier, e.message);
      endif
    end_try_catch
  endfor
  for method = {"ulsif", "classifier"}
    try
      [w, ess, info] = vemo_weights (Xtr, near, "Method", method{1}, "Verbose", 0);
      failures = [failures, weight_failures(sprintf ("little overlap, '%s'", method{1}), w, ess, 200)];
      if (! (info.overlap.share >= 0.01 && info.overlap.share < 0.3) || ! (corr (w, Xtr(:, 1)) > 0.3))
        failures{end+1} = sprintf ("little overlap, '%s': share %.3f, correlation of the weights with x1 %.2f", ...
                                   method{1}, info.overlap.share, corr (w, Xtr(:, 1)));
      endif
    catch e
      failures{end+1} = sprintf ("little overlap, '%s': %s", method{1}, e.message);
    end_try_catch
  endfor
endfunction

## Each row: what, the arguments, the identifier.  Points beyond the
## scales the arithmetic serves are refused before any work, for every
## method, with what to rescale; a single point is too few.
function failures = refusals (~)
  failures = {};
  ## X continues the random stream past the overlap samples.
  overlap_samples ();
  X = randn (20, 2);
  refusals = {
    "one training point", {X(1, :), X}, "vemo:badInput"
    "no test points", {X}, "vemo:badInput"
    "NaN in the test points", {X, [X; NaN, 0]}, "vemo:badInput"
    "different dimensions", {X, X(:, 1)}, "vemo:badInput"
    "text points", {"abc", X}, "vemo:badInput"
    "unknown option", {X, X, "Width", 1}, "vemo:badOption"
    "odd option count", {X, X, "Sigma"}, "vemo:badOption"
    "zero width", {X, X, "Sigma", [1 0]}, "vemo:badOption"
    "negative ridge", {X, X, "Lambda", -1}, "vemo:badOption"
    "no centres", {X, X, "Centres", 0}, "vemo:badOption"
    "unknown method", {X, X, "Method", "kmm"}, "vemo:badOption"
    "method not text", {X, X, "Method", 2}, "vemo:badOption"
    "unknown classifier kernel", {X, X, "ClassifierKernel", "poly"}, "vemo:badOption"
    "negative classifier lambda", {X, X, "ClassifierLambda", [-1 1]}, "vemo:badOption"
    "too few classifier points", {X, X, "ClassifierPoints", 3}, "vemo:badOption"
    "Verbose 3", {X, X, "Verbose", 3}, "vemo:badOption"
    "fractional seed", {X, X, "Seed", 1.5}, "vemo:badOption"
    "negative seed", {X, X, "Seed", -1}, "vemo:badOption"
    "seed 2^31", {X, X, "Seed", 2^31}, "vemo:badOption"
    "one fold", {X, X, "Folds", 1}, "vemo:badFolds"
    "more folds than test points", {X, X(1:4, :), "Folds", 5}, "vemo:badFolds"
    "points of size 1e160", {X * 1e160, X}, "vemo:badScale"
    "test points of size 1e160, uLSIF", {X, X * 1e160, "Method", "ulsif"}, "vemo:badScale"
    "points of size 1e-160", {X * 1e-160, X * 1e-160}, "vemo:badScale"
    "points of size 1e-160, classifier", {X * 1e-160, X * 1e-160, "Method", "classifier"}, "vemo:badScale"
    "a width of 1e-150", {X, X, "Sigma", [1e-150 1]}, "vemo:badScale"
    "a classifier width of 1e-150", {X, X, "ClassifierSigma", 1e-150}, "vemo:badScale"
    "test points far away", {X, X + 1e3, "Method", "ulsif", "Sigma", 0.1}, "vemo:noOverlap"
  };
  failures = [failures, refusal_failures("vemo_weights", @vemo_weights, refusals)];
  try
    vemo_weights (X * 1e-160, X * 1e-160);
  catch e
    if (isempty (strfind (e.message, "multiply them by 1e160")))
      failures{end+1} = sprintf ("the refusal of points of size 1e-160 does not say what to rescale: %s", e.message);
    endif
  end_try_catch
endfunction

## The held-out criterion of 'auto' scales each fold's ratio to mean 1
## over the training points of its fit, so a constant ratio scores
## 1/2 - 1 = -1/2 whatever the constant.  Basis functions of width 1e6
## are constant to 1e-12 on these points, and uLSIF's ratio is then
## B / (B + lambda) everywhere (B the centres of the fold), 0.7 or so
## for lambda = 10, whose unscaled criterion would be about -0.46.
function failures = auto_scales_each_fold_ratio_to_mean_1 (~)
  failures = {};
  randn ("state", 4);
  Xtr = randn (30, 2);
  Xte = randn (30, 2) + 0.5;
  [~, ~, info] = vemo_weights (Xtr, Xte, "Sigma", 1e6, "Lambda", 10, "ClassifierKernel", "linear", ...
                               "ClassifierLambda", 1, "Verbose", 0);
  if (! (max (abs (info.fold_scores.ulsif + 0.5)) < 1e-9 && abs (info.scores.ulsif + 0.5) < 1e-9))
    failures{end+1} = sprintf ("auto: a constant ratio scores %s on the held-out folds, expected -1/2", ...
                               mat2str (info.fold_scores.ulsif', 6));
  endif
endfunction

## Samples of 10-D training points and test points far away (20 units off
## along one axis) and near (6 units off).
function [Xtr, far, near] = overlap_samples ()
  randn ("state", 2);
  Xtr = randn (200, 10);
  far = randn (200, 10);
  far(:, 1) += 20;
  near = randn (200, 10);
  near(:, 1) += 6;
endfunction
## Density of a Gaussian with independent coordinates of spreads s.
function p = gauss (X, mu, s)
  p = exp (-sum (((X - mu) ./ s) .^ 2, 2) / 2) / prod (2 * pi * s .^ 2) ^ 0.5;
endfunction

## The checks every set of weights passes: N x 1, non-negative, sum 1,
## and ESS = (sum w)^2 / sum w^2.
function failures = weight_failures (what, w, ess, N)
  failures = {};
  if (! isequal (size (w), [N 1]) || any (w < 0) || abs (sum (w) - 1) > 1e-12)
    failures{end+1} = sprintf ("%s: weights of size %s, smallest %g, sum %.15g", ...
                               what, mat2str (size (w)), min (w), sum (w));
  endif
  if (abs (ess - sum (w) ^ 2 / sum (w .^ 2)) > 1e-9 * ess)
    failures{end+1} = sprintf ("%s: ESS %g is not (sum w)^2 / sum w^2", what, ess);
  endif
endfunction
