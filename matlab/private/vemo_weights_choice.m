function [method, scores, fold_scores, clock] = vemo_weights_choice(u, c, fitted, ntr, nte, opts, clock)
%VEMO_WEIGHTS_CHOICE The held-out choice between uLSIF and the classifier.
%   [METHOD, SCORES, FOLD_SCORES, CLOCK] = VEMO_WEIGHTS_CHOICE(U, C, FITTED,
%   NTR, NTE, OPTS, CLOCK) scores uLSIF's fit U (of VEMO_WEIGHTS_ULSIF) and
%   the classifier's C and FITTED (of VEMO_WEIGHTS_CLASSIFIER) by uLSIF's
%   squared-loss criterion on held-out folds: the NTR training and the NTE
%   test points are each dealt to OPTS.Folds folds, the same folds for
%   both methods; each method is refitted on all folds but one with the
%   width and constant it chose on all points.  FOLD_SCORES has the fields
%   ulsif and classifier, one value a fold; SCORES their means; METHOD is
%   'classifier' where its score is lower, else 'ulsif'.  CLOCK is the
%   state of VEMO_PROGRESS: a line of level 1 per fold.
F = opts.Folds;
ftr = dealt(ntr, F, opts.Seed + 2);
fte = dealt(nte, F, opts.Seed + 3);
fold_of = [ftr; fte];
fold_of = fold_of(fitted.sub);
fold_scores = struct('ulsif', zeros(F, 1), 'classifier', zeros(F, 1));
for f = 1:F
  fit_tr = ftr ~= f;
  fit_te = fte ~= f;
  [wfit, wtr, wte] = ulsif_fold(u, fit_tr, fit_te, ~fit_tr, ~fit_te, u.lambda);
  fold_scores.ulsif(f) = criterion(wfit, wtr, wte);

  fit = fold_of ~= f;
  model = vemo_fit(fitted.K(fit, fit), fitted.y(fit), 'Lambda', c.lambda);
  rtr = vemo_classifier_ratio(model, fitted.Ktr(fit, :), fitted.y(fit));
  Kte = vemo_kernel(fitted.P(fitted.sub(fit), :), fitted.P(ntr + find(~fit_te), :), ...
                    fitted.kind, fitted.sigma);
  rte = vemo_classifier_ratio(model, Kte, fitted.y(fit));
  fold_scores.classifier(f) = criterion(rtr(fit_tr), rtr(~fit_tr), rte);
  clock = vemo_progress(clock, 1, 1, 'held-out fold %d of %d: criterion uLSIF %.4g, classifier %.4g; %.1f s', ...
                        f, F, fold_scores.ulsif(f), fold_scores.classifier(f));
end
scores = struct('ulsif', mean(fold_scores.ulsif), 'classifier', mean(fold_scores.classifier));
if scores.classifier < scores.ulsif
  method = 'classifier';
else
  method = 'ulsif';
end
end

function [wfit, wtr, wte] = ulsif_fold(u, fit_tr, fit_te, out_tr, out_te, lambda)
% uLSIF of width and ridge fixed, fitted on the training points FIT_TR and
% the test points FIT_TE (logical masks) with the centres among FIT_TE;
% its ratio at those training points and at the held-out OUT_TR, OUT_TE.
keep = fit_te(u.centre_index);
Ptr = u.Ptr(keep, :);
Pte = u.Pte(keep, :);
H = (Ptr(:, fit_tr) * Ptr(:, fit_tr)') / sum(fit_tr);
h = mean(Pte(:, fit_te), 2);
a = max(0, (H + lambda * eye(sum(keep))) \ h);
wfit = max(0, Ptr(:, fit_tr)' * a);
wtr = max(0, Ptr(:, out_tr)' * a);
wte = max(0, Pte(:, out_te)' * a);
end

function folds = dealt(n, F, seed)
% Fold numbers 1..F of n points dealt in turn in a random order.
folds = zeros(n, 1);
folds(vemo_permutation(n, seed)) = mod(0:n - 1, F) + 1;
end

function J = criterion(wfit, wtr, wte)
% 1/2 mean(wtr.^2) - mean(wte) with the ratio scaled to mean 1 over the
% training points of the fit, WFIT; 0 for a ratio that is 0 there.
scale = mean(wfit);
if ~(scale > 0)
  J = 0;
  return;
end
J = mean((wtr / scale) .^ 2) / 2 - mean(wte / scale);
end
