function best = vemo_cv_best(scores, criterion)
%VEMO_CV_BEST The setting VEMO_CV chooses from its score table.
%   BEST = VEMO_CV_BEST(SCORES, CRITERION) picks the row of SCORES
%   (VEMO_CV_TABLE) of the lowest score CRITERION ('error' or 'logloss'),
%   ties broken by the other score, then by the order of the table; then,
%   among the flattening gammas below the chosen one, the smallest whose
%   best row scores within one standard error (error_se or logloss_se)
%   of the chosen row, and that gamma's best row (one-standard-error rule
%   toward less weighting).  BEST has its kernel, sigma, flatten, lambda,
%   error and logloss.
if strcmpi(criterion, 'error')
  key = [scores.error, scores.logloss];
  se = scores.error_se;
else
  key = [scores.logloss, scores.error];
  se = scores.logloss_se;
end
[~, order] = sortrows([key, (1:numel(scores.error))']);
pick = order(1);
% Weighted held-out scores rest on the effective points of the weights:
% a gamma is chosen over a smaller one only when its score is better by
% more than one standard error (the one-standard-error rule toward less
% weighting), so that a choice the data cannot support falls back to less.
less = find(scores.flatten(order) < scores.flatten(pick) & ...
            key(order, 1) <= key(pick, 1) + se(pick));
if ~isempty(less)
  [~, first] = min(scores.flatten(order(less)));
  gamma = scores.flatten(order(less(first)));
  pick = order(less(find(scores.flatten(order(less)) == gamma, 1)));
end
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.flatten = scores.flatten(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
end
