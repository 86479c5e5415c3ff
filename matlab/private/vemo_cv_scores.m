function [rows, progress, Kk, sigma, starts] = vemo_cv_scores(grid, codes, coding, s, folds, progress, who)
%VEMO_CV_SCORES The held-out losses of every setting of VEMO_CV's grid.
%   [ROWS, PROGRESS, KK, SIGMA] = VEMO_CV_SCORES(GRID, CODES, CODING, S,
%   FOLDS, PROGRESS, WHO) trains, for every candidate kernel of GRID
%   (VEMO_CV_GRID), every fold of FOLDS and every flattening gamma of
%   GRID.flatten, on all folds but that one for every lambda of the grid,
%   from the largest lambda to the smallest, with the settings S of
%   VEMO_TRAINING_SETTINGS and the training weights S.weights .^ gamma of
%   the fold's training points normalised to sum 1, and scores the
%   held-out fold: misclassification and the negative log-probability of
%   the true class, point by point.  With 'converge' all folds of a lambda
%   and all gammas train in one module call (options.Folds with one column
%   of weights a gamma: in lockstep, on the whole Gram matrix, which
%   answers the held-out probabilities too), each starting from its
%   solution of the lambda before; on centres one module call trains all
%   folds along the whole lambda grid (options.LambdaPath); with
%   'schedule' each fold trains on its own part of K.  ROWS has one row a
%   setting, kernel major, then gamma, then lambda: kernel, flatten and
%   lambda (indices into the candidates, GRID.flatten and GRID.lambdas) and
%   err and loss
%   (one column a point), which VEMO_CV_TABLE pools with the full weights.
%   PROGRESS is the state of VEMO_PROGRESS.  KK is the Gram matrix of the
%   last candidate, SIGMA its width, kept for the final model.  On centres
%   STARTS (candidates x gammas) holds for each the folds' coefficients at
%   the smallest and largest lambda trained (lambda, alpha: C x m x F),
%   which an extension of its lambdas starts from; GRID.centres.starts
%   gives those of earlier calls ({} elsewhere).
%
%   Memory: one Gram matrix at a time; with 'schedule' the training part of
%   one fold beside it, then its held-out part.
N = numel(codes);
nk = grid.nk;
nl = numel(grid.lambdas);
ng = numel(grid.flatten);
err = zeros(nk * ng * nl, N);
loss = zeros(nk * ng * nl, N);
Kk = [];
centred = isfield(grid, 'centres') && grid.centres.on;
starts = cell(nk, ng);
for k = 1:nk
  Kk = [];
  these = (k - 1) * ng * nl + (1:ng * nl);
  if centred
    sigma = [];
    if ~isempty(grid.sigmas)
      sigma = grid.sigmas(k);
    end
    [err(these, :), loss(these, :), progress, starts(k, :)] = scores_on_centres(grid, k, sigma, codes, ...
                                                                                coding, s, folds, ...
                                                                                progress, who);
  elseif strcmp(s.method, 'converge')
    [Kk, sigma] = vemo_cv_gram(grid, k);
    [err(these, :), loss(these, :), progress] = scores_in_lockstep(Kk, grid, k, codes, coding, s, ...
                                                                   folds, progress, who);
  else
    [Kk, sigma] = vemo_cv_gram(grid, k);
    [err(these, :), loss(these, :), progress] = scores_fold_by_fold(Kk, grid, k, codes, coding, s, ...
                                                                    folds, progress, who);
  end
  if nk > 1
    [e, j] = min(err(these, :) * s.weights);
    progress = vemo_progress(progress, 1, 0, '%s done: best error %.4g at lambda %g, %.1f s elapsed', ...
                             grid.names{k}, e, grid.lambdas(mod(j - 1, nl) + 1));
  end
end
[j, g, k] = ndgrid(1:nl, 1:ng, 1:nk);
rows = struct('kernel', k(:), 'flatten', g(:), 'lambda', j(:), 'err', err, 'loss', loss);
end

function [err, loss, progress] = scores_in_lockstep(Kk, grid, k, codes, coding, s, folds, progress, who)
% The losses of candidate K over the lambda grid from the largest lambda
% down, every fold and every gamma of a lambda trained in one call: the
% weights of the gammas are the columns of one N x G matrix, and the
% module trains fold f with column g as problem (f, g) of one stack.  The
% module scales each fold's training weights to the sum of their column,
% which is normalised to 1 here.
lambdas = grid.lambdas;
nl = numel(lambdas);
ng = numel(grid.flatten);
N = numel(codes);
F = max(folds);
[~, descending] = sort(lambdas, 'descend');
err = zeros(ng * nl, N);
loss = zeros(ng * nl, N);
weights = zeros(N, ng);
for g = 1:ng
  weights(:, g) = vemo_flattened(s.weights, grid.flatten(g));
end
options = vemo_solver_options(struct('Method', 'converge', 'Folds', folds), s);
for step = 1:nl
  j = descending(step);
  [alpha, info] = vemo_module_call(who, 'vemo_train', 'vemo:trainFailed', ...
                                   Kk, codes, lambdas(j), s.newton, weights, options);
  options.Start = alpha;
  for g = 1:ng
    % Classes of the list without a point have probability 0.
    P = zeros(numel(coding.classes), N);
    P(1:size(info.heldout, 1), :) = info.heldout(:, :, g);
    [err((g - 1) * nl + j, :), loss((g - 1) * nl + j, :)] = point_scores(P, codes);
  end
  % The progress counts folds: each lambda is a share of every fold.
  if grid.nk == 1
    progress = vemo_progress(progress, 1, F / nl, ...
                             'lambda %g (%d of %d) done on all %d folds, %.1f s elapsed', ...
                             lambdas(j), step, nl, F);
  else
    progress = vemo_progress(progress, 2, F / nl, ...
                             '%s, lambda %g (%d of %d) done on all %d folds, %.1f s elapsed', ...
                             grid.names{k}, lambdas(j), step, nl, F);
  end
end
end

function [err, loss, progress] = scores_fold_by_fold(Kk, grid, k, codes, coding, s, folds, progress, who)
% The losses of candidate K, each fold trained on its own part of K for
% every gamma over the lambda grid from the largest lambda down.
lambdas = grid.lambdas;
nl = numel(lambdas);
gammas = grid.flatten;
ng = numel(gammas);
N = numel(codes);
F = max(folds);
w = s.weights;
[~, descending] = sort(lambdas, 'descend');
err = zeros(ng * nl, N);
loss = zeros(ng * nl, N);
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
    end
  end
  Ktr = [];
  Kte = Kk(tr, te);
  for g = 1:ng
    for j = 1:nl
      P = vemo_model_probabilities(models{g, j}, Kte, who);
      [err((g - 1) * nl + j, te), loss((g - 1) * nl + j, te)] = point_scores(P, codes(te));
    end
  end
  Kte = [];
  progress = fold_done(progress, grid, k, f, F);
end
end

function [err, loss, progress, starts] = scores_on_centres(grid, k, sigma, codes, coding, s, folds, progress, who)
% The losses of the model on the centres of width SIGMA, gamma by gamma:
% one module call trains every fold along the whole lambda grid, from the
% largest lambda down, each lambda starting from the solution of the one
% before (options.Folds with options.Centers and options.LambdaPath); the
% kernel between the centres and the points is made once for the call,
% and the held-out probabilities come with it.  The first lambda starts
% from the solution of the nearest lambda trained before
% (GRID.centres.starts{k, g}, when there is one); STARTS (1 x gammas) are
% the solutions at both ends, with those known before.
lambdas = grid.lambdas;
nl = numel(lambdas);
ng = numel(grid.flatten);
N = numel(codes);
F = max(folds);
[~, descending] = sort(lambdas, 'descend');
err = zeros(ng * nl, N);
loss = zeros(ng * nl, N);
starts = cell(1, ng);
for g = 1:ng
  weights = vemo_flattened(s.weights, grid.flatten(g));
  options = vemo_solver_options(struct('Method', 'converge', 'Folds', folds, ...
                                       'Centers', grid.centres.points, 'Kernel', grid.kind, ...
                                       'LambdaPath', lambdas(descending)), s);
  if strcmp(grid.kind, 'rbf')
    options.Width = sigma;
  end
  known = struct('lambda', [], 'alpha', {{}});
  if isfield(grid.centres, 'starts') && ~isempty(grid.centres.starts) && ~isempty(grid.centres.starts{k, g})
    known = grid.centres.starts{k, g};
    [~, near] = min(abs(log(max(known.lambda, realmin)) - log(max(lambdas(descending(1)), realmin))));
    options.Start = known.alpha{near};
  end
  [alpha, info] = vemo_module_call(who, 'vemo_train', 'vemo:trainFailed', grid.X, codes, ...
                                   lambdas(descending(1)), s.newton, weights, options);
  known.lambda = [known.lambda, lambdas(descending(1)), lambdas(descending(end))];
  known.alpha = [known.alpha, {alpha(:, :, :, 1), alpha(:, :, :, end)}];
  [~, low] = min(known.lambda);
  [~, high] = max(known.lambda);
  starts{g} = struct('lambda', known.lambda([low, high]), 'alpha', {known.alpha([low, high])});
  for step = 1:nl
    j = descending(step);
    % Classes of the list without a point have probability 0.
    P = zeros(numel(coding.classes), N);
    P(1:size(info.heldout, 1), :) = info.heldout(:, :, step);
    [err((g - 1) * nl + j, :), loss((g - 1) * nl + j, :)] = point_scores(P, codes);
  end
  if grid.nk == 1
    progress = vemo_progress(progress, 1, F / ng, 'the lambda grid done on all %d folds, %.1f s elapsed', F);
  else
    progress = vemo_progress(progress, 2, F / ng, '%s: the lambda grid done on all %d folds, %.1f s elapsed', ...
                             grid.names{k}, F);
  end
end
end

function progress = fold_done(progress, grid, k, f, F)
% The progress of candidate K once fold F of the F folds has trained on
% every setting and scored its held-out points.
if grid.nk == 1
  progress = vemo_progress(progress, 1, 1, 'fold %d of %d done, %.1f s elapsed', f, F);
else
  progress = vemo_progress(progress, 2, 1, '%s, fold %d of %d done, %.1f s elapsed', ...
                           grid.names{k}, f, F);
end
end

function [err, loss] = point_scores(P, truth)
% Misclassification and the negative log-probability of the true class of
% each column of the probabilities P.
truth = truth(:)';
[~, predicted] = max(P, [], 1);
p_true = P(sub2ind(size(P), truth, 1:numel(truth)));
err = double(predicted ~= truth);
loss = -log(max(p_true, realmin));
end
