function [w, ess, info] = vemo_weights(Xtrain, Xtest, varargin)
%VEMO_WEIGHTS Importance weights p_test(x) / p_train(x) for covariate shift.
%
%   W = VEMO_WEIGHTS(XTRAIN, XTEST)
%   [W, ESS, INFO] = VEMO_WEIGHTS(XTRAIN, XTEST, 'Name', value, ...)
%
%   Estimates the density ratio p_test(x) / p_train(x) at the training
%   points from the two samples alone (no density is estimated), for
%   importance-weighted training under covariate shift: training inputs
%   and test inputs come from different distributions while the rule that
%   labels them is the same.  Two estimators, and a held-out choice
%   between them ('Method'):
%
%   'ulsif'  Unconstrained least-squares importance fitting (uLSIF;
%     Kanamori, Hido and Sugiyama, "A least-squares approach to direct
%     importance estimation", Journal of Machine Learning Research 10,
%     2009).  The ratio is modelled as r(x) = sum_l a_l exp(-|x - c_l|^2 /
%     (2 s^2)), with Gaussian basis functions centred on B of the test
%     points.  With H = mean over training points of phi(x) phi(x)' and h =
%     mean over test points of phi(x), the coefficients are a = max(0, (H +
%     lambda I) \ h): the ridge-regularised least-squares fit of the ratio,
%     with negative coefficients set to 0.  The width s and the ridge
%     lambda are chosen from their grids by the closed-form leave-one-out
%     score of the method (one training and one test point held out at a
%     time, over the first min(NTRAIN, NTEST) points of each sample in a
%     random order).  It works on the points as given.
%
%   'classifier'  Probabilistic classification (the two-sample identity
%     of Qin, "Inferences for case-control and semiparametric two-sample
%     density ratio models", Biometrika 85, 1998; with a kernel logistic
%     classifier as in Bickel, Brueckner and Scheffer, "Discriminative
%     learning under covariate shift", Journal of Machine Learning
%     Research 10, 2009).  vemo's own trainer tells the training points
%     (class 1) from the test points (class 2); then p_test(x) / p_train(x)
%     = p(test | x) / p(train | x) * NTRAIN / NTEST.  The classifier works
%     on the points of both samples standardised by their pooled
%     statistics (constant columns stay 0).  Its kernel is RBF by default,
%     with the width and lambda chosen by VEMO_CV (log-loss, one Gram
%     matrix per width): a shift in spread, not only in location, needs a
%     kernel that can draw a closed boundary, which a linear one cannot.
%
%   'auto' (the default)  Both, and the one with the lower held-out value
%     of uLSIF's squared-loss criterion J = 1/2 mean over held-out training
%     points of w(x)^2 - mean over held-out test points of w(x): the
%     training points and the test points are each dealt to 'Folds' folds
%     (the same folds for both methods); each method is fitted on all
%     folds but one with the width and lambda it chose on all points, its
%     ratio w scaled to mean 1 over the training points of that fit, and J
%     of the held-out fold is averaged over the folds.  Both methods are
%     then fitted on all points; W are the weights of the one chosen.
%
%   Inputs:
%     XTRAIN   NTRAIN x d training points, one a row.
%     XTEST    NTEST x d test points (unlabelled), the same dimension.
%   Both real and finite, at least two points each (single is converted).
%   Their coordinates may not be so large that squared distances overflow
%   (above about 6.7e153 / sqrt(d)) nor, unless all are 0, so small that
%   they underflow (all below about 1e-146): such points are refused
%   before any work, with the factor to rescale them by.
%
%   Options (name-value pairs; names and text values may be strings):
%     'Method'    'auto' (default), 'ulsif' or 'classifier'.
%     'Verbose'   0 (silent), 1 (default: one line per classifier width and
%                 per held-out fold, with the time taken so far, when the
%                 call looks like taking more than a few seconds) or 2
%                 (every line, uLSIF's widths too).
%     'Folds'     folds of 'auto' and of the classifier's VEMO_CV, a whole
%                 number from 2 to min(NTRAIN, NTEST).  Default 5.
%     'Seed'      seed of uLSIF's random centres and leave-one-out order,
%                 of the folds of 'auto' and of the classifier's VEMO_CV; a
%                 whole number.  Default 1.  The generator is the
%                 function's own: the host's random state is untouched,
%                 and MATLAB and Octave give the same weights.
%   uLSIF's options:
%     'Centres'   the largest number B of basis functions.  Default 100;
%                 the centres are B test points drawn at random (all of
%                 them when NTEST <= B).
%     'Sigma'     grid of basis widths s.  Default the median distance
%                 between the points of both samples times [1/4 1/2 3/4 1
%                 3/2 2 3].
%     'Lambda'    grid of ridge constants.  Default 10.^(-3:1).
%   The classifier's options:
%     'ClassifierKernel'  'rbf' (default) or 'linear' (X * Z' + 1).
%     'ClassifierSigma'   grid of RBF widths.  Default the median distance
%                 of the standardised points of both samples times
%                 2.^(-1:1).
%     'ClassifierLambda'  VEMO_CV's grid of regularisation constants.
%                 Default 10.^(-4:0).
%     'ClassifierPoints'  the most points the classifier trains on.
%                 Default 1000.  Beyond it the classifier trains on points
%                 drawn at random from both samples in proportion (its cost
%                 grows with the square of their number, and more than
%                 with it for small lambda); its ratio is still evaluated
%                 at every training point.
%
%   Outputs:
%     W      NTRAIN x 1 weights, non-negative and normalised to sum 1, the
%            scale VEMO_FIT and VEMO_TRAIN expect (N W are density ratios
%            of mean about 1).
%     ESS    effective sample size of the weights, sum(W)^2 / sum(W.^2):
%            NTRAIN for equal weights, small when a few training points
%            carry most of the weight.  An ESS of a few dozen means the
%            weighted training rests on a few dozen points.
%     INFO   struct:
%              method   'ulsif' or 'classifier': the method of W
%              ratio    that method's estimate r(x) at the training points,
%                       before normalisation
%              sigma, lambda  that method's width and constant
%              scores   struct with fields ulsif and classifier: the
%                       held-out criterion J of each (lower is better);
%                       NaN unless 'Method' is 'auto'
%              fold_scores  the same, one value a fold (Folds x 1 each)
%              ulsif    uLSIF's fit ([] when not made): sigma, lambda,
%                       ratio, weights (normalised), centres (B x d),
%                       coefficients (a, B x 1), the grids sigmas and
%                       lambdas, and loo, the leave-one-out scores (one row
%                       a width, one column a lambda; lower is better)
%              classifier  the classifier's fit ([] when not made): kernel,
%                       sigma ([] for 'linear'), lambda, ratio, weights,
%                       the grids sigmas and lambdas, logloss (VEMO_CV's
%                       pooled held-out log-loss, one row a width, one
%                       column a lambda), mu and sd (the standardisation)
%                       and model (the VEMO_FIT model on all points)
%
%   The classifier's cross-validations keep VEMO_CV's warning
%   'vemo:gridEdge' to themselves (one lambda grid a width: its edge is not
%   the edge of the choice); INFO.classifier.logloss holds their scores.
%
%   Errors are raised with identifiers 'vemo:badInput' (bad samples),
%   'vemo:badScale' (points or widths beyond the scale above),
%   'vemo:badOption' (an unknown option or a bad value), 'vemo:badFolds'
%   (more folds than points of a sample) and 'vemo:noOverlap' (uLSIF's
%   ratio is 0 at every training point: the test points lie where the
%   training sample has none); the classifier's training raises those of
%   VEMO_CV and VEMO_FIT.
%
%   Example:
%     Xtr = randn(500, 2);  Xte = 0.5 * randn(300, 2) + 1;
%     [w, ess, info] = vemo_weights(Xtr, Xte);
%     info.method                            % the estimator chosen
%     model = vemo_fit(vemo_kernel(Xtr, [], 'rbf', 1), ytr, 'Weights', w);
%
%   See also VEMO_FIT, VEMO_CV, VEMO_KERNEL.

who = 'vemo_weights';
if nargin < 2
  error('vemo:badInput', 'vemo_weights: give the training points XTRAIN and the test points XTEST.');
end
Xtrain = vemo_check_points(Xtrain, who, 'XTRAIN', 2);
Xtest = vemo_check_points(Xtest, who, 'XTEST', 2);
vemo_check_dimensions(Xtrain, Xtest, who, 'XTRAIN', 'XTEST');
opts = vemo_options(struct('Method', 'auto', 'Centres', 100, 'Sigma', [], ...
                           'Lambda', 10 .^ (-3:1), 'Seed', 1, 'Folds', 5, 'Verbose', 1, ...
                           'ClassifierKernel', 'rbf', 'ClassifierSigma', [], ...
                           'ClassifierLambda', 10 .^ (-4:0), 'ClassifierPoints', 1000), ...
                    varargin, who);
opts = checked_options(opts, size(Xtrain, 1), size(Xtest, 1), who);
top = max(max(abs(Xtrain(:))), max(abs(Xtest(:))));
vemo_check_scale(top, size(Xtrain, 2), who, 'XTRAIN and XTEST', true);
for s = [opts.Sigma, opts.ClassifierSigma]
  vemo_check_width(s, who, 'a width of ''Sigma'' or ''ClassifierSigma''');
end

clock = progress_clock(opts);
u = [];
c = [];
fitted = [];
if ~strcmp(opts.Method, 'classifier')
  [u, clock] = ulsif_fit(Xtrain, Xtest, opts, clock);
end
if ~strcmp(opts.Method, 'ulsif')
  [c, fitted, clock] = classifier_fit(Xtrain, Xtest, opts, clock);
end
scores = struct('ulsif', NaN, 'classifier', NaN);
fold_scores = scores;
if strcmp(opts.Method, 'auto')
  [fold_scores, clock] = held_out_scores(u, c, fitted, size(Xtrain, 1), size(Xtest, 1), opts, clock);
  scores.ulsif = mean(fold_scores.ulsif);
  scores.classifier = mean(fold_scores.classifier);
  if scores.classifier < scores.ulsif
    method = 'classifier';
  else
    method = 'ulsif';
  end
else
  method = opts.Method;
end
if strcmp(method, 'ulsif')
  chosen = u;
  if ~(sum(u.ratio) > 0)
    error('vemo:noOverlap', ...
          ['vemo_weights: the estimated density ratio is 0 at every training point; ' ...
           'the test points lie where the training sample has none.']);
  end
else
  chosen = c;
end
w = chosen.weights;
ess = 1 / sum(w .^ 2);
note(clock, 1, 'chose %s (held-out criterion: uLSIF %.4g, classifier %.4g)', ...
     method, scores.ulsif, scores.classifier);
info = struct('method', method, 'ratio', chosen.ratio, 'sigma', chosen.sigma, ...
              'lambda', chosen.lambda, 'scores', scores, 'fold_scores', fold_scores, ...
              'ulsif', [], 'classifier', []);
if ~isempty(u)
  info.ulsif = rmfield(u, {'Ptr', 'Pte', 'centre_index'});
end
info.classifier = c;
end

function opts = checked_options(opts, ntr, nte, who)
% The option values checked, grids as rows of doubles and names as
% lower-case char rows.
opts.Method = name_of(opts.Method, {'auto', 'ulsif', 'classifier'}, 'Method', who);
opts.ClassifierKernel = name_of(opts.ClassifierKernel, {'rbf', 'linear'}, 'ClassifierKernel', who);
check_value(whole(opts.Centres) && opts.Centres >= 1, 'Centres', who);
opts.Centres = double(opts.Centres);
check_value(isempty(opts.Sigma) || positive_grid(opts.Sigma), 'Sigma', who);
check_value(positive_grid(opts.Lambda), 'Lambda', who);
check_value(isempty(opts.ClassifierSigma) || positive_grid(opts.ClassifierSigma), 'ClassifierSigma', who);
check_value(isnumeric(opts.ClassifierLambda) && isreal(opts.ClassifierLambda) && ...
            ~isempty(opts.ClassifierLambda) && isvector(opts.ClassifierLambda) && ...
            all(isfinite(opts.ClassifierLambda)) && all(opts.ClassifierLambda >= 0), ...
            'ClassifierLambda', who);
check_value(whole(opts.Seed), 'Seed', who);
check_value(whole(opts.ClassifierPoints) && opts.ClassifierPoints >= 4, 'ClassifierPoints', who);
check_value((isnumeric(opts.Verbose) || islogical(opts.Verbose)) && isscalar(opts.Verbose) && ...
            any(double(opts.Verbose) == [0 1 2]), 'Verbose', who);
if ~whole(opts.Folds) || opts.Folds < 2
  error('vemo:badFolds', 'vemo_weights: ''Folds'' must be a whole number from 2 to %d.', min(ntr, nte));
end
if opts.Folds > min(ntr, nte) && ~strcmp(opts.Method, 'ulsif')
  error('vemo:badFolds', ...
        'vemo_weights: %d folds for %d training and %d test points; each fold needs points of both.', ...
        opts.Folds, ntr, nte);
end
for name = {'Sigma', 'Lambda', 'ClassifierSigma', 'ClassifierLambda'}
  grid = opts.(name{1});
  opts.(name{1}) = double(grid(:)');
end
opts.Seed = double(opts.Seed);
opts.ClassifierPoints = double(opts.ClassifierPoints);
opts.Folds = double(opts.Folds);
opts.Verbose = double(opts.Verbose);
end

function value = name_of(value, names, option, who)
% VALUE, one of NAMES in any case, as the lower-case name.
if ~ischar(value) || ~any(strcmpi(value, names))
  error('vemo:badOption', '%s: ''%s'' is %s.', who, option, ...
        strjoin(strcat('''', names, ''''), ' or '));
end
value = lower(value);
end

function check_value(ok, option, who)
% A refusal of a bad value for OPTION unless OK.
if ~ok
  error('vemo:badOption', '%s: bad value for the option ''%s''.', who, option);
end
end

function ok = whole(x)
ok = isnumeric(x) && isscalar(x) && isreal(x) && isfinite(x) && x == round(x);
end

function ok = positive_grid(x)
ok = isnumeric(x) && isreal(x) && ~isempty(x) && isvector(x) && all(isfinite(x)) && all(x > 0);
end

% ---------------------------------------------------------------- uLSIF

function [u, clock] = ulsif_fit(Xtrain, Xtest, opts, clock)
% uLSIF with its width and ridge chosen by the leave-one-out score; the
% fields of INFO.ulsif, and the basis values of the chosen width at the
% training (Ptr) and test points (Pte) for the held-out criterion.
ntr = size(Xtrain, 1);
nte = size(Xtest, 1);
b = min(nte, opts.Centres);
order = vemo_permutation(nte, opts.Seed);
centres = Xtest(order(1:b), :);
sigmas = opts.Sigma;
if isempty(sigmas)
  sigmas = vemo_median_distance([Xtrain; Xtest]) * [1/4 1/2 3/4 1 3/2 2 3];
end
lambdas = opts.Lambda;

% The leave-one-out pairs: the first n points of each sample in a random
% order (the test order already drawn, the training order its own).
n = min(ntr, nte);
loo_tr = vemo_permutation(ntr, opts.Seed + 1);
loo_tr = loo_tr(1:n);
loo_te = order(1:n);

% The basis values of the best width so far are kept for the final fit:
% the best of the whole grid is also the best of the widths up to its own.
loo = zeros(numel(sigmas), numel(lambdas));
for i = 1:numel(sigmas)
  Ptr_i = vemo_kernel(centres, Xtrain, 'rbf', sigmas(i));
  Pte_i = vemo_kernel(centres, Xtest, 'rbf', sigmas(i));
  H_i = (Ptr_i * Ptr_i') / ntr;
  h_i = mean(Pte_i, 2);
  for j = 1:numel(lambdas)
    loo(i, j) = loo_score(H_i, h_i, Ptr_i(:, loo_tr), Pte_i(:, loo_te), ntr, nte, lambdas(j));
  end
  [~, best] = min(reshape(loo(1:i, :), [], 1));
  [row, ~] = ind2sub([i, numel(lambdas)], best);
  if row == i
    Ptr = Ptr_i;
    Pte = Pte_i;
    H = H_i;
    h = h_i;
  end
  [~, j] = min(loo(i, :));
  clock = note(clock, 2, 'uLSIF width %.3g (%d of %d): leave-one-out score %.4g at lambda %g', ...
               sigmas(i), i, numel(sigmas), loo(i, j), lambdas(j));
end
[~, best] = min(loo(:));
[i, j] = ind2sub(size(loo), best);
a = max(0, (H + lambdas(j) * eye(b)) \ h);
ratio = max(0, Ptr' * a);
weights = zeros(ntr, 1);
if sum(ratio) > 0
  weights = ratio / sum(ratio);
end
u = struct('sigma', sigmas(i), 'lambda', lambdas(j), 'ratio', ratio, ...
           'weights', weights, 'centres', centres, 'coefficients', a, ...
           'sigmas', sigmas, 'lambdas', lambdas, 'loo', loo, ...
           'Ptr', Ptr, 'Pte', Pte, 'centre_index', order(1:b));
end

function score = loo_score(H, h, Xtr, Xte, ntr, nte, lambda)
% Leave-one-out score of uLSIF in closed form: the mean over the held-out
% pairs of r(x_tr)^2 / 2 - r(x_te), each r fitted without its pair.  The
% columns of Xtr and Xte are the basis values of the held-out points.
b = size(H, 1);
n = size(Xtr, 2);
B = H + (lambda * (ntr - 1) / ntr) * eye(b);
BXtr = B \ Xtr;
denom = ntr - sum(Xtr .* BXtr, 1);
B0 = repmat(B \ h, 1, n) + BXtr .* repmat((h' * BXtr) ./ denom, b, 1);
B1 = B \ Xte + BXtr .* repmat(sum(Xte .* BXtr, 1) ./ denom, b, 1);
B2 = max(0, ((ntr - 1) / (ntr * (nte - 1))) * (nte * B0 - B1));
rtr = sum(Xtr .* B2, 1);
rte = sum(Xte .* B2, 1);
score = (rtr * rtr') / (2 * n) - sum(rte) / n;
end

function [wfit, wtr, wte] = ulsif_fold(u, fit_tr, fit_te, out_tr, out_te, lambda)
% uLSIF of width and ridge fixed, fitted on the training points FIT_TR and
% the test points FIT_TE (logical masks) with the centres among FIT_TE;
% its ratio at those training points and at the held-out OUT_TR, OUT_TE.
keep = fit_te(u.centre_index);
Ptr = u.Ptr(keep, :);
Pte = u.Pte(keep, :);
H = (Ptr(:, fit_tr) * Ptr(:, fit_tr)') / sum(fit_tr);
h = mean(Pte(:, fit_te), 2);
a = max(0, (H + lambda * eye(sum(keep))) \ h);
wfit = max(0, Ptr(:, fit_tr)' * a);
wtr = max(0, Ptr(:, out_tr)' * a);
wte = max(0, Pte(:, out_te)' * a);
end

% ----------------------------------------------------------- classifier

function [c, fitted, clock] = classifier_fit(Xtrain, Xtest, opts, clock)
% The classifier of training against test points on the standardised
% points of both (at most 'ClassifierPoints' of them), its width and lambda
% chosen by VEMO_CV on log-loss: the fields of INFO.classifier, and in
% FITTED what the held-out criterion refits with (the standardised points
% P, the indices SUB of the classifier's points among them, their labels
% Y, the Gram matrix K of the chosen width, the kernel values KTR between
% them and all training points, the kind and the width).
ntr = size(Xtrain, 1);
nte = size(Xtest, 1);
[P, mu, sd] = vemo_standardize([Xtrain; Xtest]);
sub = subsample(ntr, nte, opts.ClassifierPoints, opts.Seed);
y = 1 + (sub > ntr);
lambdas = opts.ClassifierLambda;
kind = opts.ClassifierKernel;
sigmas = [];
if strcmp(kind, 'rbf')
  sigmas = opts.ClassifierSigma;
  if isempty(sigmas)
    sigmas = vemo_median_distance(P(sub, :)) * width_factors();
  end
end
runs = max(1, numel(sigmas));
% The edge of one width's lambda grid is not the edge of the choice.
quiet = warning('off', 'vemo:gridEdge');
restore = onCleanup(@() warning(quiet));
logloss = zeros(runs, numel(lambdas));
best_loss = Inf;
for i = 1:runs
  Ki = vemo_kernel(P(sub, :), [], kind, width_of(sigmas, i));
  [best, table] = vemo_cv(Ki, y, 'Lambda', lambdas, 'Criterion', 'logloss', ...
                          'Folds', opts.Folds, 'Seed', opts.Seed, 'Verbose', 0);
  logloss(i, :) = table.logloss(:)';
  if best.logloss < best_loss
    best_loss = best.logloss;
    K = Ki;
    model = best.model;
    pick = i;
  end
  clear Ki;
  clock = note(clock, 1, 'classifier %s (%d of %d): held-out log-loss %.4g at lambda %g', ...
               width_text(sigmas, i), i, runs, best.logloss, best.lambda, ...
               'trained', numel(lambdas) * opts.Folds + 1);
end
sigma = width_of(sigmas, pick);
Ktr = vemo_kernel(P(sub, :), P(1:ntr, :), kind, sigma);
ratio = classifier_ratio(model, Ktr, y);
c = struct('kernel', kind, 'sigma', sigma, 'lambda', model.lambda, ...
           'ratio', ratio, 'weights', normalised(ratio), 'sigmas', sigmas, ...
           'lambdas', lambdas, 'logloss', logloss, 'mu', mu, 'sd', sd, ...
           'points', sub, 'model', model);
fitted = struct('P', P, 'sub', sub, 'y', y, 'K', K, 'Ktr', Ktr, 'kind', kind, 'sigma', sigma);
end

function sub = subsample(ntr, nte, most, seed)
% Indices into [XTRAIN; XTEST] of at most MOST points, the two samples in
% proportion (at least 2 of each), drawn at random: all points when there
% are no more than MOST.
n = ntr + nte;
if n <= most
  sub = (1:n)';
  return;
end
mtr = min(ntr, max(2, round(most * ntr / n)));
mte = min(nte, max(2, most - mtr));
tr = vemo_permutation(ntr, seed + 4);
te = vemo_permutation(nte, seed + 5);
sub = [sort(tr(1:mtr)), ntr + sort(te(1:mte))]';
end

function f = width_factors()
% The classifier's default RBF widths as factors of the median distance.
f = 2 .^ (-1:1);
end

function sigma = width_of(sigmas, i)
sigma = [];
if ~isempty(sigmas)
  sigma = sigmas(i);
end
end

function text = width_text(sigmas, i)
if isempty(sigmas)
  text = 'linear kernel';
else
  text = sprintf('width %.3g', sigmas(i));
end
end

function r = classifier_ratio(model, Kt, y)
% p(test | x) / p(train | x) * n_train / n_test at the points of the
% columns of Kt, a column, for a model trained on points of labels Y (1 a
% training point, 2 a test point); capped at realmax where p(train | x) is
% 0.
[~, P] = vemo_classify(model, Kt);
r = min(P(2, :)' ./ P(1, :)' * (sum(y == 1) / sum(y == 2)), realmax);
end

function w = normalised(r)
% R / sum(R), through R / max(R) when the sum overflows.
total = sum(r);
if ~isfinite(total)
  r = r / max(r);
  total = sum(r);
end
w = r / total;
end

% ------------------------------------------------------ the choice

function [scores, clock] = held_out_scores(u, c, fitted, ntr, nte, opts, clock)
% uLSIF's squared-loss criterion of both methods on the held-out folds:
% the same folds of the training and of the test points for both, each
% method with the width and constant it chose on all points.
F = opts.Folds;
ftr = dealt(ntr, F, opts.Seed + 2);
fte = dealt(nte, F, opts.Seed + 3);
fold_of = [ftr; fte];
fold_of = fold_of(fitted.sub);
scores = struct('ulsif', zeros(F, 1), 'classifier', zeros(F, 1));
for f = 1:F
  fit_tr = ftr ~= f;
  fit_te = fte ~= f;
  [wfit, wtr, wte] = ulsif_fold(u, fit_tr, fit_te, ~fit_tr, ~fit_te, u.lambda);
  scores.ulsif(f) = criterion(wfit, wtr, wte);

  fit = fold_of ~= f;
  model = vemo_fit(fitted.K(fit, fit), fitted.y(fit), 'Lambda', c.lambda);
  rtr = classifier_ratio(model, fitted.Ktr(fit, :), fitted.y(fit));
  Kte = vemo_kernel(fitted.P(fitted.sub(fit), :), fitted.P(ntr + find(~fit_te), :), ...
                    fitted.kind, fitted.sigma);
  rte = classifier_ratio(model, Kte, fitted.y(fit));
  scores.classifier(f) = criterion(rtr(fit_tr), rtr(~fit_tr), rte);
  clock = note(clock, 1, 'held-out fold %d of %d: criterion uLSIF %.4g, classifier %.4g', ...
               f, F, scores.ulsif(f), scores.classifier(f), 'trained', 1);
end
end

function folds = dealt(n, F, seed)
% Fold numbers 1..F of n points dealt in turn in a random order.
folds = zeros(n, 1);
folds(vemo_permutation(n, seed)) = mod(0:n - 1, F) + 1;
end

function J = criterion(wfit, wtr, wte)
% 1/2 mean(wtr.^2) - mean(wte) with the ratio scaled to mean 1 over the
% training points of the fit, WFIT; 0 for a ratio that is 0 there.
scale = mean(wfit);
if ~(scale > 0)
  J = 0;
  return;
end
J = mean((wtr / scale) .^ 2) / 2 - mean(wte / scale);
end

% ------------------------------------------------------- progress

function clock = progress_clock(opts)
% The state of the progress lines: the level, the start time and, for
% level 1, the number of trainings the call makes (to tell from the time
% of the first ones whether the whole call will take more than a few
% seconds).  uLSIF's stage is cheap and counts none.
trainings = 0;
if ~strcmp(opts.Method, 'ulsif')
  runs = 1;
  if strcmp(opts.ClassifierKernel, 'rbf')
    runs = numel(opts.ClassifierSigma);
    if runs == 0
      runs = numel(width_factors());
    end
  end
  trainings = runs * (numel(opts.ClassifierLambda) * opts.Folds + 1);
  if strcmp(opts.Method, 'auto')
    trainings = trainings + opts.Folds;
  end
end
defaults = vemo_workflow_defaults();
clock = struct('level', opts.Verbose, 'start', tic(), 'trainings', trainings, 'done', 0, ...
               'on', opts.Verbose >= 2, 'seconds', defaults.progress_seconds);
end

function clock = note(clock, level, varargin)
% One progress line (a format and its values, then optionally 'trained'
% and the number of trainings the step made), with the time so far.  Level
% 2 lines print at 'Verbose' 2; level 1 lines print at 'Verbose' 2, and at
% 1 once the trainings made so far show that the call will take more than
% a few seconds.
args = varargin;
if numel(args) >= 2 && ischar(args{end - 1}) && strcmp(args{end - 1}, 'trained')
  clock.done = clock.done + args{end};
  args = args(1:end - 2);
end
elapsed = toc(clock.start);
if clock.level == 1 && ~clock.on && clock.done > 0 && clock.trainings > 0
  clock.on = elapsed * clock.trainings / clock.done > clock.seconds;
end
if clock.level >= level && clock.on
  fprintf('vemo_weights: %s; %.1f s\n', sprintf(args{:}), elapsed);
end
end
