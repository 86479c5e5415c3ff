function [c, fitted, clock] = vemo_weights_classifier(Xtrain, Xtest, opts, clock)
%VEMO_WEIGHTS_CLASSIFIER The classifier's density ratio, for VEMO_WEIGHTS.
%   [C, FITTED, CLOCK] = VEMO_WEIGHTS_CLASSIFIER(XTRAIN, XTEST, OPTS, CLOCK)
%   trains the classifier of training against test points on the
%   standardised points of both samples (at most 'ClassifierPoints' of
%   them), its width and lambda chosen by VEMO_CV on log-loss, with the
%   checked options OPTS of VEMO_WEIGHTS.  C has the fields of
%   INFO.classifier; FITTED holds what the held-out choice of
%   VEMO_WEIGHTS_CHOICE refits with: the standardised points P, the indices
%   SUB of the classifier's points among them, their labels Y, the Gram
%   matrix K of the chosen width, the kernel values KTR between them and
%   all training points, the kind and the width.  CLOCK is the state of
%   VEMO_PROGRESS: a line of level 1 per width.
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
    d = vemo_workflow_defaults();
    sigmas = vemo_median_distance(P(sub, :)) * d.classifier_sigma_factors;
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
  clock = vemo_progress(clock, 1, numel(lambdas) * opts.Folds + 1, ...
                        'classifier %s (%d of %d): held-out log-loss %.4g at lambda %g; %.1f s', ...
                        width_text(sigmas, i), i, runs, best.logloss, best.lambda);
end
sigma = width_of(sigmas, pick);
Ktr = vemo_kernel(P(sub, :), P(1:ntr, :), kind, sigma);
ratio = vemo_classifier_ratio(model, Ktr, y);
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

function w = normalised(r)
% R / sum(R), through R / max(R) when the sum overflows.
total = sum(r);
if ~isfinite(total)
  r = r / max(r);
  total = sum(r);
end
w = r / total;
end
