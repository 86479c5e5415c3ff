function scores = vemo_cv_table(rows, grid, w, folds)
%VEMO_CV_TABLE VEMO_CV's score table from the held-out losses.
%   SCORES = VEMO_CV_TABLE(ROWS, GRID, W, FOLDS) orders the rows of ROWS
%   (VEMO_CV_SCORES, or several of them joined) kernel major, then by
%   flattening gamma, then by lambda, each in the order of its list in GRID
%   (VEMO_CV_GRID, with the values an extension added after the grid's own),
%   and pools their point losses with the full weights W of the held-out
%   points (importance-weighted cross-validation), and per fold of FOLDS:
%   the columns kernel, sigma, flatten, lambda, error, logloss, error_se,
%   logloss_se (their standard errors), fold_error and fold_logloss of
%   VEMO_CV.
[~, order] = sortrows([rows.kernel, rows.flatten, rows.lambda]);
err = rows.err(order, :);
loss = rows.loss(order, :);
widths = NaN(1, grid.nk);
if ~isempty(grid.sigmas)
  widths = grid.sigmas;
end
k = rows.kernel(order);
scores.kernel = k;
scores.sigma = widths(k)';
scores.flatten = grid.flatten(rows.flatten(order))';
scores.lambda = grid.lambdas(rows.lambda(order))';
scores.error = err * w;
scores.logloss = loss * w;
% The standard error of each pooled score, a weighted mean of the point
% losses with weights summing to 1: sqrt(sum_j w_j^2 (loss_j - score)^2).
% Few effective points (large weights on few) make it large.
w2 = w .^ 2 / sum(w) ^ 2;
scores.error_se = sqrt(max(0, (err - scores.error) .^ 2 * w2));
scores.logloss_se = sqrt(max(0, (loss - scores.logloss) .^ 2 * w2));
F = max(folds);
scores.fold_error = zeros(numel(k), F);
scores.fold_logloss = zeros(numel(k), F);
for f = 1:F
  in = folds == f;
  scores.fold_error(:, f) = err(:, in) * w(in) / sum(w(in));
  scores.fold_logloss(:, f) = loss(:, in) * w(in) / sum(w(in));
end
end
