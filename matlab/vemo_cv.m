function [best, scores] = vemo_cv(K, labels, varargin)
%VEMO_CV Stratified k-fold cross-validation over lambda and kernels.
%
%   [BEST, SCORES] = VEMO_CV(K, LABELS)
%   [BEST, SCORES] = VEMO_CV(K, LABELS, 'Name', value, ...)
%   [BEST, SCORES] = VEMO_CV([], LABELS, 'Kernels', {K1, K2, ...}, ...)
%   [BEST, SCORES] = VEMO_CV(X, LABELS, 'Kernel', 'rbf', 'Sigma', S, 'Lambda', L, ...)
%
%   Splits the N training points into folds that keep the class
%   proportions, trains on all folds but one for every regularisation
%   constant of a grid (and every candidate kernel), scores the held-out
%   fold, and answers the best setting, a model of it trained on all N
%   points (as VEMO_FIT trains it), and the whole score table.
%
%   Inputs:
%     K        N x N Gram matrix of the training points, as for VEMO_FIT;
%              [] when 'Kernels' gives the candidates.
%     X        with 'Kernel': N x d training points, one a row, as for
%              VEMO_FIT; the candidates are then the RBF widths of 'Sigma',
%              and their Gram matrices are built one at a time.
%     LABELS   N labels in any coding VEMO_FIT takes.
%
%   Options (name-value pairs; char or, in MATLAB, string names and text
%   values, so Name=Value works):
%     'Folds'     number of folds, a whole number from 2 to N.  Default 5.
%                 The points of each class are dealt to the folds in turn,
%                 in a random order, so the folds differ in size by at most
%                 one and each holds its share of every class.  Or the
%                 folds themselves: a vector of N fold numbers, one a point
%                 (whole numbers from 1, every number up to the largest
%                 used, at least 2 folds; groups of points that must stay
%                 together, say), or a cvpartition object (MATLAB's
%                 Statistics and Machine Learning Toolbox, Octave's
%                 statistics package) whose test sets hold every point once
%                 ('KFold' or 'Leaveout'): fold i is its test set i.  Given
%                 folds are used as they are ('Seed' plays no part).
%     'Lambda'    the grid of regularisation constants.  Default
%                 10.^(-6:1), 8 values, extended where its end is chosen
%                 (see Grids).  Each fold trains the grid from the
%                 largest lambda to the smallest; with 'Method' 'converge'
%                 each training starts from the solution of the lambda
%                 before it (the minimum does not depend on the start, and
%                 a near start needs fewer Newton iterations).
%     'Kernels'   a cell array of N x N Gram matrices to choose from; K
%                 must then be [].
%     'Kernel'    with raw points X: the kernel kind of VEMO_KERNEL ('rbf'
%                 or 'linear').
%     'Sigma'     with 'Kernel' 'rbf': the grid of widths, distances
%                 between the points as the kernel sees them: the
%                 standardised points (with the default 'Standardize'
%                 true), else X as given, as for VEMO_FIT.  Default the
%                 median distance of those points (VEMO_KERNEL's rule)
%                 times 2.^(-2:2), 5 widths, extended where its end is
%                 chosen (see Grids).
%     'ExtendGrid'  true: a 'Lambda' or 'Sigma' grid given is extended as
%                 the default ones are (see Grids).  Default false: a grid
%                 given is searched as it is.
%     'Standardize'  with raw points: as for VEMO_FIT.  Default true.
%     'Centers', 'CenterPoints'  with raw points: models on centres, as for
%                 VEMO_FIT (including its fallback to 2000 centres, with
%                 the warning vemo:usingCenters, when the Gram matrix
%                 cannot fit).  The centres are drawn once from all points
%                 with 'Seed' (vemo_fit with the same 'Seed' draws the
%                 same ones) and every width, fold and lambda trains on
%                 them: one module call a width (and gamma) trains every
%                 fold along the whole lambda grid, from the largest lambda
%                 down, each starting from its solution of the lambda
%                 before, with the kernel values between the points and
%                 the centres made once for the call (kept when they fit
%                 in half the memory available, else made again in blocks
%                 at each product); the held-out points' probabilities
%                 come from the same call, and no Gram matrix is built.
%     'Weights'   importance weights of the N training points (VEMO_WEIGHTS
%                 estimates them): importance-weighted cross-validation.
%                 Each fold is trained with the weights of its training
%                 points (normalised to sum 1), and the held-out losses are
%                 averaged with the weights of the held-out points, so the
%                 score estimates the loss under the test distribution.
%                 Default equal weights.
%     'Flatten'   with 'Weights' W: the exponents gamma, from 0 to 1, to
%                 try the weights flattened with: each fold is trained with
%                 W .^ gamma of its training points (normalised to sum 1;
%                 0 trains unweighted, 1 with W), for every gamma, and every
%                 candidate is scored with the full weights W of the
%                 held-out points (importance-weighted cross-validation,
%                 Sugiyama, Krauledat and Mueller, "Covariate shift
%                 adaptation by importance weighted cross validation",
%                 Journal of Machine Learning Research 8, 2007), so that
%                 the scores of all gammas estimate the same test loss.
%                 Weighting removes the bias that a model which cannot fit
%                 the whole input space takes from the training
%                 distribution, at the cost of the variance of fewer
%                 effective points; the data choose between them.  'auto'
%                 is [0 0.25 0.5 0.75 1].  Default 1 alone (the weights as
%                 given).  The cost grows with the number of gammas.
%     'Seed'      seed of the random order of the folds, a whole number
%                 from 0 to 2147483645; different seeds give different
%                 folds, the same seed the same folds, in MATLAB and in
%                 Octave alike (the generator is the function's own; the
%                 host's random state is untouched).  Default 1.
%     'Criterion' 'error' (misclassification rate, default) or 'logloss'
%                 (mean negative log-probability of the true class): the
%                 score that chooses.  Ties are broken by the other score,
%                 then by the order of the grid (kernels, then lambda).
%     'Verbose'   0: silent; 1 (default): one line per candidate kernel
%                 (per fold when there is one kernel), with the elapsed
%                 time, when the call looks like taking more than 5
%                 seconds; 2: a line per fold of every candidate, always.
%     'Method', 'Tolerance', 'MaxIterations', 'Newton', 'Classes'  as for
%                 VEMO_FIT ('converge' by default).
%
%   Grids.  When the best lambda of a candidate kernel (a width) is the
%   smallest or the largest of the lambdas it was trained with, a value
%   beyond it may score better: when its best score is within 1% of the
%   best of all (relative, under 'Criterion'), vemo_cv tries one more value
%   for that candidate, a grid step further (the ratio of its two values at
%   that end: 10 for the default grid), with every gamma, and chooses
%   again, until its best lies inside its lambdas, the next value would
%   pass the limit, 1e-10 below and 1e3 above, or its scores have settled
%   toward that end: its best setting scores as its neighbour inside,
%   error and log-loss each within 0.1% (lambda toward 0 for a model that
%   cannot overfit, toward infinity where every model predicts the class
%   shares), and values beyond score the same.  So every candidate close
%   to the choice has its own best lambda, and the candidates far from it
%   are not trained further; the chosen one always qualifies.  The same for
%   the width with raw points (step 2 for the default grid), within the
%   median distance times 2^-5 to 2^4 (above that K is nearly constant),
%   each new width trained with every lambda tried so far; lambda first.  The
%   smallest lambda 0 has nothing below it.  Only a choice left at an end
%   whose scores have not settled (at a limit, or of a grid given without
%   'ExtendGrid') gives the warning vemo:gridEdge.  The values added follow the grid's own in SCORES.
%
%   Outputs:
%     BEST     struct: kernel (index into the candidates: 'Kernels', or the
%              widths tried, those of 'Sigma' first; 1 with one Gram
%              matrix), sigma (the chosen width; NaN without one), flatten
%              (the chosen gamma; 1 without 'Flatten'), lambda, error,
%              logloss (its scores), model (a VEMO_FIT model of that
%              kernel and lambda on all N points, with the weights
%              flattened by that gamma; with raw points a model that
%              VEMO_CLASSIFY gives new points to), folds (N x 1 fold number
%              of each point).
%     SCORES   struct of columns, one row per (kernel, gamma, lambda) in
%              the order kernel-major, then gamma, then lambda: kernel,
%              sigma, flatten (gamma), lambda, error, logloss (pooled over
%              all held-out points, weighted by the full 'Weights' when
%              given) and fold_error, fold_logloss (one column per fold).
%              A fold whose held-out points all have weight 0 has the fold
%              scores NaN (0/0); the pooled scores do not depend on it.
%
%   A fold whose training part lacks a class still knows it (the class
%   list of all labels is passed to every fold); the class then has
%   probability 0 in that fold, and a held-out point of it counts as an
%   error and with log-loss -log(realmin), about 708.
%
%   Time and memory: with 'converge' (the default) every fold of a
%   lambda trains in one module call, on the whole Gram matrix, in
%   lockstep (VEMO_TRAIN's options.Folds): each product with K serves all
%   folds.  With raw points one Gram matrix is held at a time, and no part
%   of it is copied: beyond the points, about one N x N matrix of doubles
%   and the folds' working arrays (some 20 C x N doubles a fold); the
%   host's allocator may keep a few tens of MB of freed blocks besides.
%   With 'schedule' each fold trains on its own training part of K, copied
%   beside it (then its held-out part): about 1.7 N x N doubles.  On
%   centres: the kernel values between the N points and the m centres
%   (8 N m bytes, when kept), one fold's working arrays at a time (4 C N
%   doubles) and the held-out probabilities of the lambda grid (C N per
%   lambda).
%
%   Warnings (with identifiers):
%     vemo:gridEdge    the chosen lambda (or width) is the smallest or the
%                      largest of a grid of several, its scores still
%                      change toward that end, and the grid may not be
%                      extended further (see Grids): a value beyond it may
%                      score better
%     vemo:emptyFold   the held-out points of a fold all have weight 0
%     vemo:lowESS      as for VEMO_FIT, once for the weights given
%     vemo:oneClass    as for VEMO_FIT: the labels are all of one class
%     vemo:sigmaScale  as for VEMO_FIT, once for the widths of 'Sigma'
%                      given, naming those that make K nearly the identity
%                      or nearly constant on the (standardised) training
%                      points; never for the default widths, nor for those
%                      an extension adds (which stay within their limits)
%     vemo:notOptimal  as for VEMO_FIT, for the final model
%
%   Errors are raised as by VEMO_FIT (the same identifiers), and
%   vemo:badFolds (a bad 'Folds', fold numbers or cvpartition, or a
%   training part of fewer than 3 points), vemo:badWeights (also: the
%   training part of a fold has weight 0), vemo:badOption (also: both K and 'Kernels', candidates of
%   different sizes, an empty or bad 'Lambda' or 'Sigma' grid, 'Sigma'
%   for a kernel without a width, an unknown 'Criterion', a 'Seed' that is
%   not a whole number in its range, a bad 'Verbose', 'Flatten' or
%   'ExtendGrid', 'Flatten' without 'Weights').  Ctrl-C stops the
%   call; the variables its outputs were to be assigned to keep their
%   values.
%
%   Example:
%     X = randn(300, 4);  y = 1 + (sum(X(:, 1:2), 2) > 0);
%     [best, scores] = vemo_cv(X, y, 'Kernel', 'rbf', 'Lambda', 10 .^ (-5:0));
%     labels = vemo_classify(best.model, randn(10, 4));
%   or with Gram matrices of your own:
%     Ks = {vemo_kernel(X, [], 'rbf', 0.5), vemo_kernel(X, [], 'rbf', 2)};
%     best = vemo_cv([], y, 'Kernels', Ks);
%
%   See also VEMO_FIT, VEMO_CLASSIFY, VEMO_KERNEL, VEMO_WEIGHTS.

who = 'vemo_cv';
if nargin < 2
  error('vemo:badOption', 'vemo_cv: give the Gram matrix K (or [] or the points X) and the labels.');
end
d = vemo_workflow_defaults();
defaults = vemo_training_options(struct( ...
    'Folds', d.folds, 'Kernels', {{}}, 'Seed', d.seed, 'Criterion', d.criterion, ...
    'Classes', [], 'Kernel', 'precomputed', 'Sigma', [], 'Standardize', [], ...
    'Verbose', d.verbose, 'Flatten', [], 'ExtendGrid', false, 'Centers', [], 'CenterPoints', []));
opts = vemo_options(defaults, varargin, who);
raw = vemo_raw_inputs(opts, who);
grid = vemo_cv_grid(K, opts, raw, d, vemo_option_given(varargin, 'Lambda'), who);
[codes, coding] = vemo_label_codes(labels, grid.N, opts.Classes, who);
opts.Lambda = grid.lambdas(1);
s = vemo_training_settings(opts, grid.N, who);
[seed, verbose] = checked_choices(opts, who);
% Centres: drawn once from all points (the draw's seed is 'Seed'), the
% same for every width, fold and lambda.
if grid.raw
  grid.centres = vemo_centres(opts, grid.X, grid.center, grid.scale, who);
else
  grid.centres = vemo_centres(opts, [], [], [], who);
end
if grid.centres.on && strcmp(s.method, 'schedule')
  error('vemo:badOption', '%s: a model on centres is trained by ''Method'' ''converge'' only.', who);
end
vemo_warn_one_class(codes, coding, who);
if ~isempty(opts.Sigma) && strcmp(grid.kind, 'rbf')
  vemo_warn_sigma_scale(grid.X, grid.sigmas, who, raw.scale_name);
end

% The folds: dealt keeping the class proportions, or as given.
folds = vemo_cv_folds(codes, opts.Folds, seed, s.weights, who);
% Every setting trained on all folds but one and scored on the held-out one.
progress = vemo_progress_start(who, verbose, grid.nk * max(folds), d.progress_seconds);
% The best setting, the grid extended where its edge was chosen, and the
% model of the best setting on all N points.
[scores, best, grid, progress, Kk, sigma] = vemo_cv_search(grid, codes, coding, s, folds, ...
                                                           progress, opts.Criterion, who);
s.lambda = best.lambda;
if best.flatten ~= 1
  s.weights = vemo_flattened(s.weights, best.flatten);
end
if grid.centres.on
  sigma = [];
  if ~isempty(grid.sigmas)
    sigma = grid.sigmas(best.kernel);
  end
  best.model = vemo_train_model(grid.X, codes, coding, s, who, grid.centres.points, grid.kind, sigma);
  best.model = vemo_raw_model(best.model, grid.kind, sigma, [], grid.center, grid.scale);
  best.model.centers = grid.centres.points;
  best.model.draw = grid.centres.draw;
else
  best.model = vemo_train_model(Kk, codes, coding, s, who);
  if grid.raw
    best.model = vemo_raw_model(best.model, grid.kind, sigma, grid.X, grid.center, grid.scale);
  end
end
best.folds = folds;
vemo_progress(progress, 1, 0, 'chose lambda %g (error %.4g); final model on all %d points, %.1f s elapsed', ...
              best.lambda, best.error, grid.N);
vemo_warn_not_optimal(best.model, who);
end

function [seed, verbose] = checked_choices(opts, who)
% The checked 'Seed', 'Criterion' and 'Verbose'.
seed = vemo_check_seed(opts.Seed, who);
if ~ischar(opts.Criterion) || ~any(strcmpi(opts.Criterion, {'error', 'logloss'}))
  error('vemo:badOption', 'vemo_cv: ''Criterion'' is ''error'' or ''logloss''.');
end
verbose = opts.Verbose;
if ~(isnumeric(verbose) || islogical(verbose)) || ~isscalar(verbose) || ...
   ~any(double(verbose) == [0 1 2])
  error('vemo:badOption', 'vemo_cv: ''Verbose'' is 0, 1 or 2.');
end
verbose = double(verbose);
end
