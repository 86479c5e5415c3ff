function [rows, progress, Kk, sigma] = vemo_cv_scores(grid, codes, coding, s, folds, progress, who)
%VEMO_CV_SCORES The held-out losses of every setting of VEMO_CV's grid.
%   [ROWS, PROGRESS, KK, SIGMA] = VEMO_CV_SCORES(GRID, CODES, CODING, S,
%   FOLDS, PROGRESS, WHO) trains, for every candidate kernel of GRID
%   (VEMO_CV_GRID), every fold of FOLDS and every flattening gamma of
%   GRID.flatten, on all folds but that one for every lambda of the grid,
%   from the largest lambda to the smallest (with 'converge' each training
%   starts from the solution of the lambda before it), with the settings S
%   of VEMO_TRAINING_SETTINGS and the training weights S.weights .^ gamma
%   of the fold's training points normalised to sum 1, and scores the
%   held-out fold: misclassification and the negative log-probability of
%   the true class, point by point.  ROWS has one row a setting, kernel
%   major, then gamma, then lambda: kernel, flatten and lambda (indices
%   into the candidates, GRID.flatten and GRID.lambdas) and err and loss
%   (one column a point), which VEMO_CV_TABLE pools with the full weights.
%   PROGRESS is the state of VEMO_PROGRESS.  KK is the Gram matrix of the
%   last candidate, SIGMA its width, kept for the final model.
%
%   Memory: one Gram matrix at a time, with the training part of one fold
%   beside it, then its held-out part.
N = numel(codes);
nk = grid.nk;
lambdas = grid.lambdas;
nl = numel(lambdas);
gammas = grid.flatten;
ng = numel(gammas);
F = max(folds);
w = s.weights;
[~, descending] = sort(lambdas, 'descend');
err = zeros(nk * ng * nl, N);
loss = zeros(nk * ng * nl, N);
Kk = [];
for k = 1:nk
  Kk = [];
  [Kk, sigma] = vemo_cv_gram(grid, k);
  for f = 1:F
    te = find(folds == f);
    tr = find(folds ~= f);
    % The training part, then the held-out part, never both beside K.
    Ktr = Kk(tr, tr);
    models = cell(ng, nl);
    for g = 1:ng
      fs = s;
      fs.weights = vemo_flattened(w(tr), gammas(g));
      for j = descending
        fs.lambda = lambdas(j);
        models{g, j} = vemo_train_model(Ktr, codes(tr), coding, fs, who);
        fs.start = zeros(numel(coding.classes), numel(tr));
        fs.start(models{g, j}.present, :) = models{g, j}.alpha;
      end
    end
    Ktr = [];
    Kte = Kk(tr, te);
    truth = codes(te)';
    for g = 1:ng
      for j = 1:nl
        row = ((k - 1) * ng + g - 1) * nl + j;
        P = vemo_model_probabilities(models{g, j}, Kte, who);
        [~, predicted] = max(P, [], 1);
        p_true = P(sub2ind(size(P), truth, 1:numel(te)));
        err(row, te) = predicted ~= truth;
        loss(row, te) = -log(max(p_true, realmin));
      end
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
    [e, j] = min(err((k - 1) * ng * nl + (1:ng * nl), :) * w);
    progress = vemo_progress(progress, 1, 0, '%s done: best error %.4g at lambda %g, %.1f s elapsed', ...
                             grid.names{k}, e, lambdas(mod(j - 1, nl) + 1));
  end
end
[j, g, k] = ndgrid(1:nl, 1:ng, 1:nk);
rows = struct('kernel', k(:), 'flatten', g(:), 'lambda', j(:), 'err', err, 'loss', loss);
end
