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
%                 one and each holds its share of every class.
%     'Lambda'    the grid of regularisation constants.  Default
%                 10.^(-6:1), 8 values.  Each fold trains the grid from the
%                 largest lambda to the smallest; with 'Method' 'converge'
%                 each training starts from the solution of the lambda
%                 before it (the minimum does not depend on the start, and
%                 a near start needs fewer Newton iterations).
%     'Kernels'   a cell array of N x N Gram matrices to choose from; K
%                 must then be [].
%     'Kernel'    with raw points X: the kernel kind of VEMO_KERNEL ('rbf'
%                 or 'linear').
%     'Sigma'     with 'Kernel' 'rbf': the grid of widths.  Default the
%                 median distance of the standardised points (VEMO_KERNEL's
%                 rule) times 2.^(-2:2), 5 widths.
%     'Standardize'  with raw points: as for VEMO_FIT.  Default true.
%     'Weights'   importance weights of the N training points (VEMO_WEIGHTS
%                 estimates them): importance-weighted cross-validation.
%                 Each fold is trained with the weights of its training
%                 points (normalised to sum 1), and the held-out losses are
%                 averaged with the weights of the held-out points, so the
%                 score estimates the loss under the test distribution.
%                 Default equal weights.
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
%   Outputs:
%     BEST     struct: kernel (index into the candidates: 'Kernels', or the
%              widths of 'Sigma'; 1 with one Gram matrix), sigma (the
%              chosen width; NaN without one), lambda, error, logloss (its
%              scores), model (a VEMO_FIT model of that kernel and lambda
%              on all N points, with the weights; with raw points a model
%              that VEMO_CLASSIFY gives new points to), folds (N x 1 fold
%              number of each point).
%     SCORES   struct of columns, one row per (kernel, lambda) pair in the
%              order kernel-major: kernel, sigma, lambda, error, logloss
%              (pooled over all held-out points, weighted when 'Weights'
%              is given) and fold_error, fold_logloss (one column per
%              fold).  A fold whose held-out points all have weight 0 has
%              the fold scores NaN (0/0); the pooled scores do not depend
%              on it.
%
%   A fold whose training part lacks a class still knows it (the class
%   list of all labels is passed to every fold); the class then has
%   probability 0 in that fold, and a held-out point of it counts as an
%   error and with log-loss -log(realmin), about 708.
%
%   Memory: with raw points, one Gram matrix at a time, with the training
%   part of one fold beside it (then its held-out part): at most about
%   1.7 N x N doubles held beyond the points (the host's allocator may keep
%   a few tens of MB of freed blocks besides).
%
%   Warnings (with identifiers):
%     vemo:gridEdge    the chosen lambda (or width) is the smallest or the
%                      largest of a grid of several: a value beyond it may
%                      score better
%     vemo:emptyFold   the held-out points of a fold all have weight 0
%     vemo:lowESS      as for VEMO_FIT, once for the weights given
%     vemo:notOptimal  as for VEMO_FIT, for the final model
%
%   Errors are raised as by VEMO_FIT (the same identifiers), and
%   vemo:badFolds (a bad 'Folds', or a training part of fewer than 3
%   points), vemo:badWeights (also: the training part of a fold has weight
%   0), vemo:badOption (also: both K and 'Kernels', candidates of
%   different sizes, an empty or bad 'Lambda' or 'Sigma' grid, 'Sigma'
%   for a kernel without a width, an unknown 'Criterion', a 'Seed' that is
%   not a whole number in its range, a bad 'Verbose').  Ctrl-C stops the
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
    'Verbose', d.verbose));
defaults.Lambda = d.lambda_grid;
opts = vemo_options(defaults, varargin, who);
raw = vemo_raw_inputs(opts, who);
if raw.on
  if ~isempty(opts.Kernels)
    error('vemo:badOption', 'vemo_cv: give either the points with ''Kernel'' or ''Kernels'', not both.');
  end
  [X, center, scale] = vemo_points(K, raw.standardize, who);
  N = size(X, 1);
  sigmas = sigma_grid(opts.Sigma, raw.kernel, X, d.sigma_factors, who);
  nk = max(1, numel(sigmas));
else
  kernels = candidates_of(K, opts.Kernels, who);
  N = size(kernels{1}, 1);
  nk = numel(kernels);
  sigmas = [];
end
[codes, coding] = vemo_label_codes(labels, N, opts.Classes, who);
lambdas = lambda_grid(opts.Lambda, who);
opts.Lambda = lambdas(1);
s = vemo_training_settings(opts, N, who);
w = s.weights;
seed = opts.Seed;
if ~isnumeric(seed) || ~isscalar(seed) || ~isreal(seed) || ~isfinite(seed) || ...
   seed ~= round(seed) || seed < 0 || seed > 2147483645
  error('vemo:badOption', 'vemo_cv: ''Seed'' must be a whole number from 0 to 2147483645.');
end
if ~ischar(opts.Criterion) || ~any(strcmpi(opts.Criterion, {'error', 'logloss'}))
  error('vemo:badOption', 'vemo_cv: ''Criterion'' is ''error'' or ''logloss''.');
end
verbose = opts.Verbose;
if ~(isnumeric(verbose) || islogical(verbose)) || ~isscalar(verbose) || ...
   ~any(double(verbose) == [0 1 2])
  error('vemo:badOption', 'vemo_cv: ''Verbose'' is 0, 1 or 2.');
end
folds = fold_numbers(codes, opts.Folds, seed, who);
F = max(folds);
for f = 1:F
  if ~(sum(w(folds ~= f)) > 0)
    error('vemo:badWeights', 'vemo_cv: the training points of fold %d all have weight 0.', f);
  end
  if ~(sum(w(folds == f)) > 0)
    warning('vemo:emptyFold', ...
            ['vemo_cv: the held-out points of fold %d all have weight 0: its fold scores ' ...
             'are NaN, and the pooled scores do not depend on it.'], f);
  end
end

nl = numel(lambdas);
% Each fold trains the grid from the largest lambda down.
[~, descending] = sort(lambdas, 'descend');
err = zeros(nk * nl, N);
loss = zeros(nk * nl, N);
progress = progress_start(verbose, nk, F, d.progress_seconds);
Kk = [];
for k = 1:nk
  if raw.on
    % One Gram matrix at a time: the last one goes before this one is built.
    Kk = [];
    [Kk, sigma_used] = vemo_kernel(X, [], raw.kernel, candidate_width(sigmas, k));
  else
    Kk = kernels{k};
  end
  for f = 1:F
    te = find(folds == f);
    tr = find(folds ~= f);
    fs = s;
    fs.weights = w(tr) / sum(w(tr));
    % The training part, then the held-out part, never both beside K.
    Ktr = Kk(tr, tr);
    models = cell(1, nl);
    for j = descending
      fs.lambda = lambdas(j);
      models{j} = vemo_train_model(Ktr, codes(tr), coding, fs, who);
      fs.start = zeros(numel(coding.classes), numel(tr));
      fs.start(models{j}.present, :) = models{j}.alpha;
    end
    Ktr = [];
    Kte = Kk(tr, te);
    truth = codes(te)';
    for j = 1:nl
      row = (k - 1) * nl + j;
      P = vemo_model_probabilities(models{j}, Kte, who);
      [~, predicted] = max(P, [], 1);
      p_true = P(sub2ind(size(P), truth, 1:numel(te)));
      err(row, te) = predicted ~= truth;
      loss(row, te) = -log(max(p_true, realmin));
    end
    Kte = [];
    progress = progress_fold(progress, k, f, candidate_name(raw, sigmas, k));
  end
  progress = progress_candidate(progress, k, candidate_name(raw, sigmas, k), ...
                                err((k - 1) * nl + (1:nl), :) * w, lambdas);
end

% Pooled scores weighted by the held-out points' importance, and per fold.
scores.kernel = reshape(repmat(1:nk, nl, 1), [], 1);
scores.sigma = reshape(repmat(widths_of(raw, sigmas, nk), nl, 1), [], 1);
scores.lambda = repmat(lambdas(:), nk, 1);
scores.error = err * w;
scores.logloss = loss * w;
scores.fold_error = zeros(nk * nl, F);
scores.fold_logloss = zeros(nk * nl, F);
for f = 1:F
  in = folds == f;
  scores.fold_error(:, f) = err(:, in) * w(in) / sum(w(in));
  scores.fold_logloss(:, f) = loss(:, in) * w(in) / sum(w(in));
end

if strcmpi(opts.Criterion, 'error')
  key = [scores.error, scores.logloss];
else
  key = [scores.logloss, scores.error];
end
[~, order] = sortrows([key, (1:nk * nl)']);
pick = order(1);
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
warn_at_edge('lambda', 'Lambda', best.lambda, lambdas);
s.lambda = best.lambda;
if raw.on
  warn_at_edge('width', 'Sigma', best.sigma, sigmas);
  if best.kernel ~= nk
    Kk = [];
    [Kk, sigma_used] = vemo_kernel(X, [], raw.kernel, candidate_width(sigmas, best.kernel));
  end
  best.model = vemo_raw_model(vemo_train_model(Kk, codes, coding, s, who), raw.kernel, ...
                              sigma_used, X, center, scale);
else
  best.model = vemo_train_model(kernels{best.kernel}, codes, coding, s, who);
end
best.folds = folds;
progress_final(progress, best, N);
vemo_warn_not_optimal(best.model, who);
end

function kernels = candidates_of(K, given, who)
% The candidate Gram matrices, checked.
if isempty(given)
  kernels = {vemo_check_gram(K, who, 'K')};
  return;
end
if ~iscell(given)
  error('vemo:badOption', 'vemo_cv: ''Kernels'' must be a cell array of Gram matrices.');
end
if ~isempty(K)
  error('vemo:badOption', 'vemo_cv: give either K or ''Kernels'', not both (K = [] with ''Kernels'').');
end
kernels = cell(1, numel(given));
for k = 1:numel(given)
  kernels{k} = vemo_check_gram(given{k}, who, sprintf('Kernels{%d}', k));
  if size(kernels{k}, 1) ~= size(kernels{1}, 1)
    error('vemo:badOption', 'vemo_cv: Kernels{%d} is %d x %d and Kernels{1} %d x %d.', ...
          k, size(kernels{k}, 1), size(kernels{k}, 1), size(kernels{1}, 1), size(kernels{1}, 1));
  end
end
end

function sigmas = sigma_grid(grid, kind, X, factors, who)
% The widths to try: the grid given, checked, or the median distance of X
% times FACTORS; empty for a kernel without a width.
if ~strcmp(kind, 'rbf')
  if ~isempty(grid)
    error('vemo:badOption', 'vemo_cv: ''Sigma'' is a grid of RBF widths; the kernel ''%s'' has none.', kind);
  end
  sigmas = [];
  return;
end
if isempty(grid)
  sigmas = vemo_median_distance(X) * factors;
  return;
end
if ~isnumeric(grid) || ~isreal(grid) || ~isvector(grid) || ~all(isfinite(grid)) || ~all(grid > 0)
  error('vemo:badOption', 'vemo_cv: ''Sigma'' must be a vector of positive finite widths.');
end
sigmas = double(grid(:)');
end

function s = candidate_width(sigmas, k)
% The width of candidate k ([] for a kernel without one).
if isempty(sigmas)
  s = [];
else
  s = sigmas(k);
end
end

function widths = widths_of(raw, sigmas, nk)
% The width of each candidate, NaN where there is none.
widths = NaN(1, nk);
if raw.on && ~isempty(sigmas)
  widths = sigmas;
end
end

function name = candidate_name(raw, sigmas, k)
% How a progress line names candidate k.
if raw.on && ~isempty(sigmas)
  name = sprintf('sigma %d of %d (%.4g)', k, numel(sigmas), sigmas(k));
else
  name = sprintf('kernel %d', k);
end
end

function lambdas = lambda_grid(grid, who)
% The lambda grid as a row, each value checked.
if ~isnumeric(grid) || isempty(grid) || ~isvector(grid)
  error('vemo:badOption', 'vemo_cv: ''Lambda'' must be a non-empty vector of constants.');
end
lambdas = zeros(1, numel(grid));
for j = 1:numel(grid)
  lambdas(j) = vemo_check_lambda(grid(j), who);
end
end

function warn_at_edge(what, option, value, grid)
% 'vemo:gridEdge' when VALUE is the smallest or largest of a grid of
% several values (the smallest lambda 0 excepted: nothing lies below it).
if numel(unique(grid)) < 2
  return;
end
if value == min(grid) && value > 0
  side = 'smallest';
  beyond = 'below';
elseif value == max(grid)
  side = 'largest';
  beyond = 'above';
else
  return;
end
warning('vemo:gridEdge', ...
        ['vemo_cv: the chosen %s %g is the %s of its grid: a value %s it may score better; ' ...
         'extend ''%s''.'], what, value, side, beyond, option);
end

function folds = fold_numbers(codes, F, seed, who)
% Stratified fold numbers: each class's points, in a random order, dealt
% to the folds in turn, the turn running on from class to class.
N = numel(codes);
if ~isnumeric(F) || ~isscalar(F) || ~isreal(F) || ~isfinite(F) || F ~= round(F) || F < 2 || F > N
  error('vemo:badFolds', 'vemo_cv: ''Folds'' must be a whole number from 2 to %d.', N);
end
order = vemo_permutation(N, seed);
folds = zeros(N, 1);
turn = 0;
for c = 1:max(codes)
  members = order(codes(order) == c);
  folds(members) = mod(turn + (0:numel(members) - 1), F) + 1;
  turn = turn + numel(members);
end
largest = max(accumarray(folds, 1));
if N - largest < 3
  error('vemo:badFolds', 'vemo_cv: with %d folds a training part has %d points; training needs 3.', ...
        F, N - largest);
end
end

function p = progress_start(level, nk, F, seconds)
% Progress lines: level 0 none; 1 one line per candidate (per fold when
% there is one candidate) once the call looks like taking more than
% SECONDS; 2 every fold of every candidate, from the start.
p = struct('level', double(level), 'nk', nk, 'F', F, 'seconds', seconds, ...
           'start', tic, 'on', double(level) == 2);
end

function p = progress_fold(p, k, f, name)
% After fold f of candidate k, named NAME.
if p.level == 0 || (p.nk > 1 && p.level == 1)
  return;
end
p = switch_on(p, ((k - 1) * p.F + f) / (p.nk * p.F));
if p.on && p.nk == 1
  fprintf('vemo_cv: fold %d of %d done, %.1f s elapsed\n', f, p.F, toc(p.start));
elseif p.on
  fprintf('vemo_cv: %s, fold %d of %d done, %.1f s elapsed\n', name, f, p.F, toc(p.start));
end
end

function p = progress_candidate(p, k, name, errors, lambdas)
% After the last fold of candidate k, whose errors over the lambda grid
% are ERRORS.
if p.level == 0 || p.nk == 1
  return;
end
p = switch_on(p, k / p.nk);
if p.on
  [e, j] = min(errors);
  fprintf('vemo_cv: %s done: best error %.4g at lambda %g, %.1f s elapsed\n', ...
          name, e, lambdas(j), toc(p.start));
end
end

function p = switch_on(p, done)
% Level 1 starts printing once the elapsed time, extrapolated from the
% share DONE of the work, exceeds the threshold.
if ~p.on && toc(p.start) / done > p.seconds
  p.on = true;
end
end

function progress_final(p, best, N)
% The last line, when progress was printed.
if p.level > 0 && p.on
  fprintf('vemo_cv: chose lambda %g (error %.4g); final model on all %d points, %.1f s elapsed\n', ...
          best.lambda, best.error, N, toc(p.start));
end
end
