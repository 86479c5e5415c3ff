function folds = vemo_cv_folds(codes, F, seed, w, who)
%VEMO_CV_FOLDS Fold numbers of VEMO_CV.
%   FOLDS = VEMO_CV_FOLDS(CODES, F, SEED, W, WHO) answers the N x 1 fold
%   number of each of the N points of class indices CODES.  F is one of:
%     a count, a whole number from 2 to N: the points are dealt to F folds
%       that keep the class proportions, each class's points, in the
%       random order of SEED, dealt to the folds in turn, the turn running
%       on from class to class;
%     a vector of N fold numbers, one a point, whole numbers from 1 to the
%       number of folds, each used, at least 2 folds (groups that must stay
%       together, say);
%     a cvpartition object (MATLAB's Statistics and Machine Learning
%       Toolbox, Octave's statistics package) whose test sets hold every
%       point once ('KFold' or 'Leaveout'): fold i is test set i.
%   A bad F, a training part of fewer than 3 points ('vemo:badFolds') and a
%   training part of weight 0 under the weights W ('vemo:badWeights') are
%   refused; held-out points of weight 0 give the warning 'vemo:emptyFold'.
N = numel(codes);
if isa(F, 'cvpartition')
  folds = partition_folds(F, N);
elseif isnumeric(F) && isscalar(F)
  folds = dealt(codes, F, seed);
else
  folds = given_folds(F, N);
end
F = max(folds);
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

function folds = dealt(codes, F, seed)
% F stratified folds in the random order of SEED.
N = numel(codes);
if ~isreal(F) || ~isfinite(F) || F ~= round(F) || F < 2 || F > N
  error('vemo:badFolds', ['vemo_cv: ''Folds'' must be a whole number from 2 to %d, ' ...
                          'a vector of %d fold numbers or a cvpartition.'], N, N);
end
order = vemo_permutation(N, seed);
folds = zeros(N, 1);
turn = 0;
for c = 1:max(codes)
  members = order(codes(order) == c);
  folds(members) = mod(turn + (0:numel(members) - 1), F) + 1;
  turn = turn + numel(members);
end
end

function folds = given_folds(F, N)
% The fold numbers given, one a point, checked.
if ~(isnumeric(F) || islogical(F)) || ~isreal(F) || ~isvector(F) || numel(F) ~= N
  error('vemo:badFolds', ['vemo_cv: ''Folds'' must be a whole number from 2 to %d, ' ...
                          'a vector of %d fold numbers or a cvpartition.'], N, N);
end
folds = double(full(F(:)));
if ~all(isfinite(folds)) || any(folds ~= round(folds)) || any(folds < 1)
  error('vemo:badFolds', 'vemo_cv: the fold numbers of ''Folds'' must be whole numbers from 1.');
end
used = accumarray(folds, 1);
if numel(used) < 2
  error('vemo:badFolds', 'vemo_cv: the fold numbers of ''Folds'' are all 1: give 2 folds or more.');
end
if any(used == 0)
  error('vemo:badFolds', ['vemo_cv: the fold numbers of ''Folds'' must use every number from 1 to ' ...
                          'their largest, %d; %d is not used.'], numel(used), find(used == 0, 1));
end
end

function folds = partition_folds(c, N)
% Fold i the test set i of the cvpartition C, which holds every point once.
try
  sets = c.NumTestSets;        % MATLAB, and Octave's classdef cvpartition
catch
  sets = get(c, 'NumTestSets');  % the statistics package's older class
end
folds = zeros(N, 1);
for i = 1:sets
  in = test(c, i);
  if numel(in) ~= N
    error('vemo:badFolds', 'vemo_cv: the cvpartition of ''Folds'' is of %d points, not %d.', numel(in), N);
  end
  if any(folds(in(:)) > 0)
    error('vemo:badFolds', 'vemo_cv: the test sets of the cvpartition of ''Folds'' overlap.');
  end
  folds(in(:)) = i;
end
if any(folds == 0) || sets < 2
  error('vemo:badFolds', ['vemo_cv: the test sets of the cvpartition of ''Folds'' must hold every ' ...
                          'point once, in 2 or more sets (a ''KFold'' or ''Leaveout'' partition).']);
end
end
