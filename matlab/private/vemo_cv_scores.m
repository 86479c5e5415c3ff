function [scores, progress, Kk, sigma] = vemo_cv_scores(grid, codes, coding, s, folds, progress, who)
%VEMO_CV_SCORES The held-out scores of every setting of VEMO_CV's grid.
%   [SCORES, PROGRESS, KK, SIGMA] = VEMO_CV_SCORES(GRID, CODES, CODING, S,
%   FOLDS, PROGRESS, WHO) trains, for every candidate kernel of GRID
%   (VEMO_CV_GRID) and every fold of FOLDS, on all folds but that one for
%   every lambda of the grid, from the largest lambda to the smallest (with
%   'converge' each training starts from the solution of the lambda before
%   it), with the settings S of VEMO_TRAINING_SETTINGS, and scores the
%   held-out fold: misclassification and the negative log-probability of
%   the true class, point by point.  SCORES is VEMO_CV's score table,
%   pooled with the weights S.weights of the held-out points and per fold.
%   PROGRESS is the state of VEMO_PROGRESS.  KK is the Gram matrix of the
%   last candidate, SIGMA its width, kept for the final model.
%
%   Memory: one Gram matrix at a time, with the training part of one fold
%   beside it, then its held-out part.
N = numel(codes);
nk = grid.nk;
lambdas = grid.lambdas;
nl = numel(lambdas);
F = max(folds);
w = s.weights;
[~, descending] = sort(lambdas, 'descend');
err = zeros(nk * nl, N);
loss = zeros(nk * nl, N);
Kk = [];
for k = 1:nk
  Kk = [];
  [Kk, sigma] = vemo_cv_gram(grid, k);
  for f = 1:F
    te = find(folds == f);
    tr = find(folds ~= f);
    fs = s;
    fs.weights = w(tr) / sum(w(tr));
    % The training part, then the held-out part, never both beside K.
    Ktr = Kk(tr, tr);
    models = cell(1, nl);
    for j = descending
      fs.lambda = lambdas(j);
      models{j} = vemo_train_model(Ktr, codes(tr), coding, fs, who);
      fs.start = zeros(numel(coding.classes), numel(tr));
      fs.start(models{j}.present, :) = models{j}.alpha;
    end
    Ktr = [];
    Kte = Kk(tr, te);
    truth = codes(te)';
    for j = 1:nl
      row = (k - 1) * nl + j;
      P = vemo_model_probabilities(models{j}, Kte, who);
      [~, predicted] = max(P, [], 1);
      p_true = P(sub2ind(size(P), truth, 1:numel(te)));
      err(row, te) = predicted ~= truth;
      loss(row, te) = -log(max(p_true, realmin));
    end
    Kte = [];
    if nk == 1
      progress = vemo_progress(progress, 1, 1, 'fold %d of %d done, %.1f s elapsed', f, F);
    else
      progress = vemo_progress(progress, 2, 1, '%s, fold %d of %d done, %.1f s elapsed', ...
                               grid.names{k}, f, F);
    end
  end
  if nk > 1
    [e, j] = min(err((k - 1) * nl + (1:nl), :) * w);
    progress = vemo_progress(progress, 1, 0, '%s done: best error %.4g at lambda %g, %.1f s elapsed', ...
                             grid.names{k}, e, lambdas(j));
  end
end

% Pooled scores weighted by the held-out points' importance, and per fold.
widths = NaN(1, nk);
if ~isempty(grid.sigmas)
  widths = grid.sigmas;
end
scores.kernel = reshape(repmat(1:nk, nl, 1), [], 1);
scores.sigma = reshape(repmat(widths, nl, 1), [], 1);
scores.lambda = repmat(lambdas(:), nk, 1);
scores.error = err * w;
scores.logloss = loss * w;
scores.fold_error = zeros(nk * nl, F);
scores.fold_logloss = zeros(nk * nl, F);
for f = 1:F
  in = folds == f;
  scores.fold_error(:, f) = err(:, in) * w(in) / sum(w(in));
  scores.fold_logloss(:, f) = loss(:, in) * w(in) / sum(w(in));
end
end
