function folds = vemo_cv_folds(codes, F, seed, w, who)
%VEMO_CV_FOLDS Stratified fold numbers of VEMO_CV.
%   FOLDS = VEMO_CV_FOLDS(CODES, F, SEED, W, WHO) deals the points of class
%   indices CODES to F folds: each class's points, in the random order of
%   SEED, dealt to the folds in turn, the turn running on from class to
%   class.  FOLDS is N x 1.  A bad F, a training part of fewer than 3
%   points ('vemo:badFolds') and a training part of weight 0 under the
%   weights W ('vemo:badWeights') are refused; held-out points of weight 0
%   give the warning 'vemo:emptyFold'.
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
for f = 1:max(folds)
  if ~(sum(w(folds ~= f)) > 0)
    error('vemo:badWeights', '%s: the training points of fold %d all have weight 0.', who, f);
  end
  if ~(sum(w(folds == f)) > 0)
    warning('vemo:emptyFold', ...
            ['%s: the held-out points of fold %d all have weight 0: its fold scores ' ...
             'are NaN, and the pooled scores do not depend on it.'], who, f);
  end
end
end
