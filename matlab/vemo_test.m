function [ok, results] = vemo_test(varargin)
%VEMO_TEST Tests the installed toolbox.
%
%   VEMO_TEST
%   OK = VEMO_TEST
%   [OK, RESULTS] = VEMO_TEST(GROUP, ...)
%
%   Runs the toolbox's own suite on the functions and modules the path
%   finds (an installed Octave package, an unpacked release or a build
%   directory), in MATLAB or in Octave, in a few seconds.  It tells whether
%   vemo works where it is installed: that the modules load and train, and
%   that the main paths of the .m functions give what their help texts say
%   and their errors carry the identifiers they name.  The data are small
%   problems made without random numbers, so every host sees the same.
%
%   The groups, all of them by default (GROUP names some of them):
%     'module'   VEMO_TRAIN and VEMO_PREDICT: the settings query, a
%                training and a prediction of three classes, and quiet
%                refusals with their report
%     'kernel'   VEMO_KERNEL: the RBF and linear kernels against their
%                formulas, the median width, and its errors
%     'fit'      VEMO_FIT and VEMO_CLASSIFY: Gram matrices and raw points,
%                numeric and text labels, weights, the certificate of the
%                converging method, and their errors
%     'cv'       VEMO_CV: a lambda grid on a Gram matrix, a width and
%                lambda grid on raw points, folds fixed by the seed, and
%                its errors
%     'weights'  VEMO_WEIGHTS: uLSIF's and the classifier's weights under
%                a shift, the choice between them, and its errors
%
%   Each group prints one line, 'ok' or the checks that failed.  OK is true
%   when every check passed; without an output, a failure raises the error
%   'vemo:testFailed' after all groups ran.  RESULTS has one element per
%   group: group (its name) and failures (a cell array of texts, empty
%   when it passed).  An unknown group raises 'vemo:badOption'.
%
%   Example:
%     vemo_test                 % all groups
%     vemo_test('module')       % the modules alone
%
%   See also VEMO_TRAIN, VEMO_FIT, VEMO_CV, VEMO_WEIGHTS.

groups = {'module', 'kernel', 'fit', 'cv', 'weights'};
runs = {@test_module, @test_kernel, @test_fit, @test_cv, @test_weights};
chosen = true(1, numel(groups));
if nargin > 0
  chosen = false(1, numel(groups));
  for k = 1:nargin
    name = varargin{k};
    if isa(name, 'string')
      name = char(name);
    end
    hit = ischar(name) && any(strcmpi(name, groups));
    if ~hit
      error('vemo:badOption', 'vemo_test: the groups are %s.', strjoin(groups, ', '));
    end
    chosen = chosen | strcmpi(name, groups);
  end
end

results = struct('group', {}, 'failures', {});
for k = find(chosen)
  try
    failures = runs{k}();
  catch err
    failures = {sprintf('stopped by the error %s: %s', err.identifier, err.message)};
  end
  results(end + 1) = struct('group', groups{k}, 'failures', {failures}); %#ok<AGROW>
  if isempty(failures)
    fprintf('vemo_test: %s: ok\n', groups{k});
  else
    fprintf('vemo_test: %s: %d failed\n', groups{k}, numel(failures));
    fprintf('  %s\n', failures{:});
  end
end
failed = sum(cellfun(@(f) ~isempty(f), {results.failures}));
ok = failed == 0;
if nargout == 0
  if ok
    fprintf('vemo_test: all %d groups passed\n', numel(results));
  else
    error('vemo:testFailed', 'vemo_test: %d of %d groups failed.', failed, numel(results));
  end
  clear ok;
end
end

% ------------------------------------------------------------ the groups

function failures = test_module()
failures = {};
d = vemo_train('defaults');
if ~isstruct(d) || ~all(isfield(d, {'lambda', 'newton', 'method', 'tolerance', 'max_iterations'}))
  failures{end + 1} = 'vemo_train(''defaults'') gave no struct of settings';
end

[X, y] = clouds(60);
[Xt, yt] = clouds(30, 0.5);
K = rbf(X, X, 1);
Kt = rbf(X, Xt, 1);
[alpha, info] = vemo_train(K, y);
if ~isequal(size(alpha), [3, 60]) || ~all(isfinite(alpha(:)))
  failures{end + 1} = sprintf('vemo_train gave a %d x %d result, or one not finite', ...
                              size(alpha, 1), size(alpha, 2));
  return;
end
if ~isstruct(info) || ~isfield(info, 'status') || ~ischar(info.status)
  failures{end + 1} = 'vemo_train''s second output is no report with a status';
end
[P, classes] = vemo_predict(alpha, Kt);
[~, most] = max(P, [], 1);
if ~isequal(size(P), [3, 30]) || any(abs(sum(P, 1) - 1) > 1e-12) || any(P(:) < 0)
  failures{end + 1} = 'vemo_predict''s columns are not probabilities';
elseif ~isequal(classes, most)
  failures{end + 1} = 'vemo_predict''s classes are not the most probable ones';
elseif mean(classes(:) == yt) < 0.9
  failures{end + 1} = sprintf('vemo_predict classifies %.0f%% of separable points right', ...
                              100 * mean(classes(:) == yt));
end

% Quiet refusals answer zeros and a report that says why.
quiet = struct('Quiet', true);
[a, info] = vemo_train(K(:, 1:end - 1), y, [], [], [], quiet);
if ~isequal(a, 0) || ~strcmp(info.status, 'refused') || ~strcmp(info.identifier, 'vemo:notSquare')
  failures{end + 1} = 'vemo_train in quiet mode does not report a non-square K as vemo:notSquare';
end
[P, classes, info] = vemo_predict(alpha, Kt(1:end - 1, :), quiet);
if ~isequal(P, 0) || ~isequal(classes, 0) || ~strcmp(info.status, 'refused') || ...
   ~strcmp(info.identifier, 'vemo:sizeMismatch')
  failures{end + 1} = 'vemo_predict in quiet mode does not report a short Kt as vemo:sizeMismatch';
end
end

function failures = test_kernel()
failures = {};
[X, ~] = clouds(40);
Z = X(1:7, :) + 0.25;
[K, sigma] = vemo_kernel(X);
if ~isequal(K, K') || any(diag(K) ~= 1) || any(K(:) <= 0 | K(:) > 1)
  failures{end + 1} = 'the RBF Gram matrix is not exactly symmetric with ones on its diagonal';
end
if ~(isscalar(sigma) && sigma > 0)
  failures{end + 1} = 'the median width is not a positive number';
else
  [~, again] = vemo_kernel(X, Z);
  if again ~= sigma
    failures{end + 1} = 'the median width depends on Z';
  end
end
if max(max(abs(vemo_kernel(X, Z, 'rbf', 0.7) - rbf(X, Z, 0.7)))) > 1e-12
  failures{end + 1} = 'the RBF kernel differs from exp(-|x - z|^2 / (2 sigma^2))';
end
[L, s] = vemo_kernel(X, Z, 'linear');
if max(max(abs(L - (X * Z' + 1)))) > 1e-12 || ~isempty(s)
  failures{end + 1} = 'the linear kernel differs from X * Z'' + 1';
end
if ~isequal(size(vemo_kernel(X, zeros(0, 2))), [40, 0])
  failures{end + 1} = 'zero new points do not give an N x 0 matrix';
end
failures = [failures, refusals({
    'unknown kind', @() vemo_kernel(X, Z, 'poly'), 'vemo:badKind'
    'other dimension', @() vemo_kernel(X, Z(:, 1)), 'vemo:badInput'
    'negative width', @() vemo_kernel(X, Z, 'rbf', -1), 'vemo:badSigma'
    'NaN point', @() vemo_kernel([X; NaN NaN]), 'vemo:badInput'
    'median of one point', @() vemo_kernel(X(1, :)), 'vemo:tooFewPoints'
    })];
end

function failures = test_fit()
failures = {};
[X, y] = clouds(60);
[Xt, yt] = clouds(30, 0.5);
K = rbf(X, X, 1);
Kt = rbf(X, Xt, 1);

% A Gram matrix and text labels: the labels come back as text.
names = {'north'; 'east'; 'west'};
model = vemo_fit(K, names(y));
if ~strcmp(model.info.status, 'optimal')
  failures{end + 1} = sprintf('the converging method ended as ''%s'', not ''optimal''', model.info.status);
end
[labels, P] = vemo_classify(model, Kt);
if ~iscellstr(labels) || ~isequal(size(labels), [30, 1])
  failures{end + 1} = 'text labels do not come back as a cellstr column';
elseif mean(strcmp(labels, names(yt))) < 0.9
  failures{end + 1} = 'vemo_classify classifies fewer than 90% of separable points right';
end
if ~isequal(size(P), [30, 3]) || any(abs(sum(P, 2) - 1) > 1e-12)
  failures{end + 1} = 'vemo_classify''s probabilities are not one row per point, each summing to 1';
end

% Raw points, numeric labels of their own values, weights.
codes = [10; 20; 30];
w = 1 + mod((1:60)', 4);
raw = vemo_fit(X, codes(y), 'Kernel', 'rbf', 'Lambda', 1e-3, 'Weights', w);
if abs(sum(raw.weights) - 1) > 1e-12 || abs(raw.weights(2) / raw.weights(1) - 3 / 2) > 1e-12
  failures{end + 1} = 'the weights are not normalised to sum 1';
end
labels = vemo_classify(raw, Xt);
if ~isnumeric(labels) || mean(labels == codes(yt)) < 0.9
  failures{end + 1} = 'a model of raw points does not classify new points in the labels'' coding';
end
if ~isempty(vemo_classify(raw, zeros(0, 2)))
  failures{end + 1} = 'zero new points do not give zero labels';
end
% Every class stays known when one has no training point.
part = vemo_fit(K(y ~= 2, y ~= 2), y(y ~= 2), 'Classes', [1; 2; 3]);
[~, P] = vemo_classify(part, Kt(y ~= 2, :));
if size(P, 2) ~= 3 || any(P(:, 2) ~= 0)
  failures{end + 1} = 'a class without training points does not get probability 0';
end

skew = K;
skew(1, 2) = skew(1, 2) + 0.1;
failures = [failures, refusals({
    'label count', @() vemo_fit(K, y(1:end - 1)), 'vemo:labelCount'
    'non-square K', @() vemo_fit(K(:, 1:end - 1), y), 'vemo:notSquare'
    'K not symmetric', @() vemo_fit(skew, y), 'vemo:notSymmetric'
    'NaN in K', @() vemo_fit(nan_at(K), y), 'vemo:notFinite'
    'negative lambda', @() vemo_fit(K, y, 'Lambda', -1), 'vemo:badLambda'
    'negative weight', @() vemo_fit(K, y, 'Weights', [-1; ones(59, 1)]), 'vemo:badWeights'
    'unknown option', @() vemo_fit(K, y, 'Width', 1), 'vemo:badOption'
    'unknown kernel', @() vemo_fit(X, y, 'Kernel', 'poly'), 'vemo:badKind'
    'not a model', @() vemo_classify(struct('alpha', 1), Kt), 'vemo:badModel'
    'Kt of another size', @() vemo_classify(model, Kt(1:end - 1, :)), 'vemo:sizeMismatch'
    'points of another dimension', @() vemo_classify(raw, Xt(:, 1)), 'vemo:badInput'
    })];
end

function failures = test_cv()
failures = {};
[X, y] = clouds(60);
K = rbf(X, X, 1);
lambdas = [1e-3 1e-1 1];
quiet = warning('off', 'vemo:gridEdge');
restore = onCleanup(@() warning(quiet));

[best, scores] = vemo_cv(K, y, 'Lambda', lambdas, 'Folds', 3, 'Verbose', 0);
if ~any(best.lambda == lambdas) || numel(scores.lambda) ~= 3 || ~isequal(size(scores.fold_error), [3, 3])
  failures{end + 1} = 'the score table does not have one row per lambda and one column per fold';
end
if ~isequal(sort(unique(best.folds))', 1:3) || max(accumarray(best.folds, 1)) > 20
  failures{end + 1} = 'the folds are not 3 of 20 points each';
end
if best.error ~= min(scores.error) || best.error > 0.1
  failures{end + 1} = sprintf('the chosen lambda has the held-out error %.3g', best.error);
end
same = vemo_cv(K, y, 'Lambda', lambdas, 'Folds', 3, 'Verbose', 0);
other = vemo_cv(K, y, 'Lambda', lambdas, 'Folds', 3, 'Seed', 2, 'Verbose', 0);
if ~isequal(same.folds, best.folds) || isequal(other.folds, best.folds)
  failures{end + 1} = 'the folds are not fixed by the seed';
end
for c = 1:3
  counts = accumarray(best.folds(y == c), 1, [3, 1]);
  if max(counts) - min(counts) > 1
    failures{end + 1} = sprintf('class %d is not dealt evenly to the folds', c); %#ok<AGROW>
  end
end

[Xt, yt] = clouds(30, 0.5);
[raw, raw_scores] = vemo_cv(X, y, 'Kernel', 'rbf', 'Sigma', [0.5 1], 'Lambda', [1e-2 1], ...
                       'Folds', 3, 'Verbose', 0);
if numel(raw_scores.kernel) ~= 4 || ~any(raw.sigma == [0.5 1])
  failures{end + 1} = 'the raw-point grid is not every width with every lambda';
elseif mean(vemo_classify(raw.model, Xt) == yt) < 0.9
  failures{end + 1} = 'the model vemo_cv chose on raw points does not classify new points';
end

failures = [failures, refusals({
    'one fold', @() vemo_cv(K, y, 'Folds', 1), 'vemo:badFolds'
    'negative seed', @() vemo_cv(K, y, 'Seed', -1), 'vemo:badOption'
    'fractional seed', @() vemo_cv(K, y, 'Seed', 1.5), 'vemo:badOption'
    'empty lambda grid', @() vemo_cv(K, y, 'Lambda', []), 'vemo:badOption'
    'K and Kernels', @() vemo_cv(K, y, 'Kernels', {K}), 'vemo:badOption'
    'unknown criterion', @() vemo_cv(K, y, 'Criterion', 'auc'), 'vemo:badOption'
    'label count', @() vemo_cv(K, y(1:end - 1)), 'vemo:labelCount'
    })];
end

function failures = test_weights()
failures = {};
% Training points on a grid, test points around one corner of it.
[a, b] = meshgrid(linspace(-2, 2, 9));
Xtr = [a(:), b(:)];
t = (1:40)';
Xte = 1 + 0.6 * ([mod(t * 0.6180339887, 1), mod(t * 0.7548776662, 1)] - 0.5);
near = sum((Xtr - 1) .^ 2, 2) < 0.5;
far = sum((Xtr + 1) .^ 2, 2) < 0.5;

[w, ess, info] = vemo_weights(Xtr, Xte, 'Method', 'ulsif', 'Verbose', 0);
failures = [failures, weight_checks('uLSIF', w, ess, info, numel(a), near, far)];
[w, ess, info] = vemo_weights(Xtr, Xte, 'Method', 'classifier', 'ClassifierSigma', 1, ...
                              'ClassifierLambda', [1e-2 1e-1], 'Folds', 3, 'Verbose', 0);
failures = [failures, weight_checks('the classifier', w, ess, info, numel(a), near, far)];
[w, ~, info] = vemo_weights(Xtr, Xte, 'ClassifierSigma', 1, 'ClassifierLambda', [1e-2 1e-1], ...
                            'Folds', 3, 'Verbose', 0);
if ~any(strcmp(info.method, {'ulsif', 'classifier'})) || ~isfinite(info.scores.ulsif) || ...
   ~isfinite(info.scores.classifier) || ~isequal(w, info.(info.method).weights)
  failures{end + 1} = 'the held-out choice does not answer the weights of the method it chose';
end

failures = [failures, refusals({
    'other dimension', @() vemo_weights(Xtr, Xte(:, 1)), 'vemo:badInput'
    'one test point', @() vemo_weights(Xtr, Xte(1, :)), 'vemo:badInput'
    'more folds than test points', @() vemo_weights(Xtr, Xte(1:4, :), 'Folds', 5), 'vemo:badFolds'
    'unknown method', @() vemo_weights(Xtr, Xte, 'Method', 'kmm'), 'vemo:badOption'
    'negative seed', @() vemo_weights(Xtr, Xte, 'Seed', -1), 'vemo:badOption'
    'zero width', @() vemo_weights(Xtr, Xte, 'Sigma', [1 0]), 'vemo:badOption'
    })];
end

% ------------------------------------------------------------ helpers

function failures = weight_checks(method, w, ess, info, n, near, far)
% The weights of METHOD: n non-negative values summing to 1, an effective
% sample size in (1, n], far more weight near the test points than far
% from them, and a density ratio of mean about 1 over the training points.
failures = {};
if ~isequal(size(w), [n, 1]) || any(w < 0) || abs(sum(w) - 1) > 1e-12
  failures{end + 1} = sprintf('%s: the weights are not %d non-negative values summing to 1', method, n);
  return;
end
if ~(ess > 1 && ess <= n * (1 + 1e-12)) || abs(ess - 1 / sum(w .^ 2)) > 1e-9 * n
  failures{end + 1} = sprintf('%s: the effective sample size %g is not sum(w)^2 / sum(w.^2)', method, ess);
end
if ~(mean(w(near)) > 50 * mean(w(far)))
  failures{end + 1} = sprintf('%s: the points near the test sample do not weigh far more than the others', method);
end
if ~isfield(info, 'ratio') || numel(info.ratio) ~= n
  failures{end + 1} = sprintf('%s: INFO lacks the ratio', method);
elseif ~(mean(info.ratio) > 0.3 && mean(info.ratio) < 3)
  failures{end + 1} = sprintf('%s: the density ratio has the mean %g over the training points, not about 1', ...
                              method, mean(info.ratio));
end
end

function failures = refusals(cases)
% Each row of CASES: a name, a function of no arguments and the identifier
% of the error it must raise.
failures = {};
for r = 1:size(cases, 1)
  try
    cases{r, 2}();
    failures{end + 1} = sprintf('%s: no error, expected %s', cases{r, 1}, cases{r, 3}); %#ok<AGROW>
  catch err
    if ~strcmp(err.identifier, cases{r, 3})
      failures{end + 1} = sprintf('%s: the error %s (%s), expected %s', cases{r, 1}, ...
                                  err.identifier, err.message, cases{r, 3}); %#ok<AGROW>
    end
  end
end
end

function [X, y] = clouds(n, offset)
% N points in three well separated clouds of the plane, labels 1 to 3 in
% turn; OFFSET (0 by default) moves the points within their clouds, for
% test points that are not the training points.  No random numbers: the
% same points in every host.
if nargin < 2
  offset = 0;
end
t = (1:n)' + offset;
jitter = [mod(t * 0.6180339887, 1), mod(t * 0.7548776662, 1)] - 0.5;
centres = [0 0; 3 0; 0 3];
y = mod((1:n)' - 1, 3) + 1;
X = centres(y, :) + 0.8 * jitter;
end

function K = rbf(X, Z, sigma)
% exp(-|x - z|^2 / (2 sigma^2)) between the rows of X and Z, from its
% formula.
D = repmat(sum(X .^ 2, 2), 1, size(Z, 1)) + repmat(sum(Z .^ 2, 2)', size(X, 1), 1) - 2 * X * Z';
K = exp(-max(D, 0) / (2 * sigma ^ 2));
end

function K = nan_at(K)
K(2, 3) = NaN;
K(3, 2) = NaN;
end
