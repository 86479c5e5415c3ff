function best = vemo_cv_best(scores, criterion)
%VEMO_CV_BEST The setting VEMO_CV chooses from its score table.
%   BEST = VEMO_CV_BEST(SCORES, CRITERION) picks the row of SCORES
%   (VEMO_CV_TABLE) of the lowest score CRITERION ('error' or 'logloss'),
%   ties broken by the other score, then by the order of the table.  Then
%   the one-standard-error rule toward less weighting: when the chosen
%   flattening gamma is not the smallest of the table, the smallest
%   gamma's best row is taken instead unless it scores worse than the
%   chosen row by more than the chosen row's standard error (error_se or
%   logloss_se: large when the weights rest on few points).  BEST has its
%   kernel, sigma, flatten, lambda, error and logloss.
if strcmpi(criterion, 'error')
  key = [scores.error, scores.logloss];
  se = scores.error_se;
else
  key = [scores.logloss, scores.error];
  se = scores.logloss_se;
end
[~, order] = sortrows([key, (1:numel(scores.error))']);
pick = order(1);
% Weighted held-out scores rest on the effective points of the weights: a
% gamma is chosen over the smallest only when its score is better by more
% than its standard error, so that a choice the data cannot support falls
% back to the least weighting tried (gamma 0 for 'auto').
g = min(scores.flatten);
if g < scores.flatten(pick)
  r = order(find(scores.flatten(order) == g, 1));
  if key(r, 1) <= key(pick, 1) + se(pick)
    pick = r;
  end
end
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.flatten = scores.flatten(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
end
