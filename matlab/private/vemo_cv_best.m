function best = vemo_cv_best(scores, criterion)
%VEMO_CV_BEST The setting VEMO_CV chooses from its score table.
%   BEST = VEMO_CV_BEST(SCORES, CRITERION) picks the row of SCORES
%   (VEMO_CV_TABLE) of the lowest score CRITERION ('error' or 'logloss'),
%   ties broken by the other score, then by the order of the table; BEST
%   has its kernel, sigma, flatten, lambda, error and logloss.
if strcmpi(criterion, 'error')
  key = [scores.error, scores.logloss];
else
  key = [scores.logloss, scores.error];
end
[~, order] = sortrows([key, (1:numel(scores.error))']);
pick = order(1);
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.flatten = scores.flatten(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
end
