function best = vemo_cv_best(scores, criterion, points)
%VEMO_CV_BEST The setting VEMO_CV chooses from its score table.
%   BEST = VEMO_CV_BEST(SCORES, CRITERION, POINTS) picks the row of SCORES
%   (VEMO_CV_TABLE) of the lowest score CRITERION ('error' or 'logloss'),
%   ties broken by the other score, then by the order of the table.  Then
%   the one-standard-error rule toward less weighting: of the flattening
%   gammas below the chosen one, the smallest whose best row scores within
%   one standard error of the chosen row is taken instead (that gamma's
%   best row).  The standard error is that of the difference of the two
%   weighted held-out scores, from the point losses of POINTS (VEMO_CV_TABLE):
%   sqrt(sum_j w_j^2 (d_j - D)^2), d_j the difference at point j and D
%   its weighted mean, large when the weights rest on few points.  BEST
%   has its kernel, sigma, flatten, lambda, error and logloss.
if strcmpi(criterion, 'error')
  key = [scores.error, scores.logloss];
  loss = points.err;
else
  key = [scores.logloss, scores.error];
  loss = points.loss;
end
[~, order] = sortrows([key, (1:numel(scores.error))']);
pick = order(1);
% Weighted held-out scores rest on the effective points of the weights: a
% gamma is chosen over a smaller one only when its score is better by
% more than one standard error, so that a choice the data cannot support
% falls back toward less weighting.
gammas = unique(scores.flatten(scores.flatten < scores.flatten(pick)));
for g = gammas(:)'
  r = order(find(scores.flatten(order) == g, 1));
  d = loss(r, :) - loss(pick, :);
  D = key(r, 1) - key(pick, 1);
  if D <= sqrt(max(0, (d - D) .^ 2 * points.w2))
    pick = r;
    break;
  end
end
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.flatten = scores.flatten(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
end
