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
%   Overlap.  Weights reweight the training points (E_test[f] =
%     E_train[r f]), so they describe the test distribution only where the
%     training sample has points; where it has none, every estimator still
%     answers weights, near-uniform ones that look like no shift.  Before
%     any estimate, on the points standardised by the training sample's
%     statistics, the reach of the training sample is measured: the largest
%     distance from a training point to its nearest other training point,
%     the coarsest scale at which the sample resolves its own distribution.
%     A test point no farther than that from some training point lies where
%     the training sample has points.  When fewer than 1% of the test
%     points do (at most 1000 of each sample measured, evenly spaced), the
%     samples do not overlap and the call raises 'vemo:noOverlap', whatever
%     the method.  On a 10-D Gaussian training sample of 200 points the
%     share is 0 for test points 20 units away, 10% to 20% for test points
%     6 standard deviations off along one axis, 96% for 2.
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
%                 whole number from 0 to 2147483645.  Default 1.  The
%                 generator is the function's own: the host's random state
%                 is untouched, and MATLAB and Octave give the same
%                 weights.
%   uLSIF's options:
%     'Centres'   the largest number B of basis functions.  Default 100;
%                 the centres are B test points drawn at random (all of
%                 them when NTEST <= B).  'Centers' is the same option
%                 (the spelling of MATLAB's own functions).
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
%              overlap  the overlap measured (see Overlap): reach, share
%                       (of the test points measured within reach),
%                       covered and tested (their counts)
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
%   (more folds than points of a sample) and 'vemo:noOverlap' (fewer than
%   1% of the test points within reach of the training sample, see
%   Overlap; or uLSIF's ratio 0 at every training point); the classifier's
%   training raises those of VEMO_CV and VEMO_FIT.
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
opts = vemo_options(struct('Method', 'auto', 'Centres', [], 'Centers', [], 'Sigma', [], ...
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

d = vemo_workflow_defaults();
overlap = vemo_weights_overlap(Xtrain, Xtest);
if overlap.share < d.overlap_share
  error('vemo:noOverlap', ...
        ['vemo_weights: %d of the %d test points measured (%.1f%%) lie within %.4g of a ' ...
         'training point, the largest distance from a training point to its nearest other ' ...
         'one (on the points standardised by the training statistics); importance weights ' ...
         'need %g%% or more: the test points lie where the training sample has none.'], ...
        overlap.covered, overlap.tested, 100 * overlap.share, overlap.reach, 100 * d.overlap_share);
end
clock = vemo_progress_start(who, opts.Verbose, trainings(opts), d.progress_seconds);
u = [];
c = [];
fitted = [];
if ~strcmp(opts.Method, 'classifier')
  [u, clock] = vemo_weights_ulsif(Xtrain, Xtest, opts, clock);
end
if ~strcmp(opts.Method, 'ulsif')
  [c, fitted, clock] = vemo_weights_classifier(Xtrain, Xtest, opts, clock);
end
if strcmp(opts.Method, 'auto')
  [method, scores, fold_scores, clock] = vemo_weights_choice(u, c, fitted, size(Xtrain, 1), ...
                                                             size(Xtest, 1), opts, clock);
else
  method = opts.Method;
  scores = struct('ulsif', NaN, 'classifier', NaN);
  fold_scores = scores;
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
vemo_progress(clock, 1, 0, 'chose %s (held-out criterion: uLSIF %.4g, classifier %.4g); %.1f s', ...
              method, scores.ulsif, scores.classifier);
info = struct('method', method, 'ratio', chosen.ratio, 'sigma', chosen.sigma, ...
              'lambda', chosen.lambda, 'scores', scores, 'fold_scores', fold_scores, ...
              'overlap', overlap, 'ulsif', [], 'classifier', []);
if ~isempty(u)
  info.ulsif = rmfield(u, {'Ptr', 'Pte', 'centre_index'});
end
info.classifier = c;
end

function n = trainings(opts)
% The number of trainings the call makes, for the progress lines: the
% classifier's cross-validations and final fits, and the refits of the
% held-out choice; uLSIF's stage is cheap and counts none.
n = 0;
if strcmp(opts.Method, 'ulsif')
  return;
end
runs = 1;
if strcmp(opts.ClassifierKernel, 'rbf')
  runs = numel(opts.ClassifierSigma);
  if runs == 0
    d = vemo_workflow_defaults();
    runs = numel(d.classifier_sigma_factors);
  end
end
n = runs * (numel(opts.ClassifierLambda) * opts.Folds + 1);
if strcmp(opts.Method, 'auto')
  n = n + opts.Folds;
end
end

function opts = checked_options(opts, ntr, nte, who)
% The option values checked, grids as rows of doubles and names as
% lower-case char rows.
opts.Method = name_of(opts.Method, {'auto', 'ulsif', 'classifier'}, 'Method', who);
opts.ClassifierKernel = name_of(opts.ClassifierKernel, {'rbf', 'linear'}, 'ClassifierKernel', who);
if ~isempty(opts.Centres) && ~isempty(opts.Centers)
  error('vemo:badOption', '%s: give ''Centres'' or ''Centers'' (the same option), not both.', who);
end
if isempty(opts.Centres)
  opts.Centres = opts.Centers;
end
if isempty(opts.Centres)
  opts.Centres = 100;
end
opts = rmfield(opts, 'Centers');
if issparse(opts.Centres)
  opts.Centres = full(opts.Centres);
end
check_value(whole(opts.Centres) && opts.Centres >= 1, 'Centres', who);
opts.Centres = double(opts.Centres);
check_value(isempty(opts.Sigma) || positive_grid(opts.Sigma), 'Sigma', who);
check_value(positive_grid(opts.Lambda), 'Lambda', who);
check_value(isempty(opts.ClassifierSigma) || positive_grid(opts.ClassifierSigma), 'ClassifierSigma', who);
check_value(isnumeric(opts.ClassifierLambda) && isreal(opts.ClassifierLambda) && ...
            ~isempty(opts.ClassifierLambda) && isvector(opts.ClassifierLambda) && ...
            all(isfinite(opts.ClassifierLambda)) && all(opts.ClassifierLambda >= 0), ...
            'ClassifierLambda', who);
opts.Seed = vemo_check_seed(opts.Seed, who);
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
