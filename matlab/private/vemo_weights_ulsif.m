function [u, clock] = vemo_weights_ulsif(Xtrain, Xtest, opts, clock)
%VEMO_WEIGHTS_ULSIF uLSIF's density ratio, for VEMO_WEIGHTS.
%   [U, CLOCK] = VEMO_WEIGHTS_ULSIF(XTRAIN, XTEST, OPTS, CLOCK) fits
%   unconstrained least-squares importance fitting to the checked samples
%   with the checked options OPTS of VEMO_WEIGHTS, its width and ridge
%   chosen from their grids by the closed-form leave-one-out score.  U has
%   the fields of INFO.ulsif, and the basis values of the chosen width at
%   the training (Ptr) and the test points (Pte) with the indices of the
%   centres among the test points (centre_index), for the held-out choice
%   of VEMO_WEIGHTS_CHOICE.  CLOCK is the state of VEMO_PROGRESS: a line of
%   level 2 per width.
ntr = size(Xtrain, 1);
nte = size(Xtest, 1);
b = min(nte, opts.Centres);
order = vemo_permutation(nte, opts.Seed);
centres = Xtest(order(1:b), :);
sigmas = opts.Sigma;
if isempty(sigmas)
  sigmas = vemo_median_distance([Xtrain; Xtest]) * [1/4 1/2 3/4 1 3/2 2 3];
end
lambdas = opts.Lambda;

% The leave-one-out pairs: the first n points of each sample in a random
% order (the test order already drawn, the training order its own).
n = min(ntr, nte);
loo_tr = vemo_permutation(ntr, opts.Seed + 1);
loo_tr = loo_tr(1:n);
loo_te = order(1:n);

% The basis values of the best width so far are kept for the final fit:
% the best of the whole grid is also the best of the widths up to its own.
loo = zeros(numel(sigmas), numel(lambdas));
for i = 1:numel(sigmas)
  Ptr_i = vemo_kernel(centres, Xtrain, 'rbf', sigmas(i));
  Pte_i = vemo_kernel(centres, Xtest, 'rbf', sigmas(i));
  H_i = (Ptr_i * Ptr_i') / ntr;
  h_i = mean(Pte_i, 2);
  for j = 1:numel(lambdas)
    loo(i, j) = loo_score(H_i, h_i, Ptr_i(:, loo_tr), Pte_i(:, loo_te), ntr, nte, lambdas(j));
  end
  [~, best] = min(reshape(loo(1:i, :), [], 1));
  [row, ~] = ind2sub([i, numel(lambdas)], best);
  if row == i
    Ptr = Ptr_i;
    Pte = Pte_i;
    H = H_i;
    h = h_i;
  end
  [~, j] = min(loo(i, :));
  clock = vemo_progress(clock, 2, 0, 'uLSIF width %.3g (%d of %d): leave-one-out score %.4g at lambda %g; %.1f s', ...
                        sigmas(i), i, numel(sigmas), loo(i, j), lambdas(j));
end
[~, best] = min(loo(:));
[i, j] = ind2sub(size(loo), best);
a = max(0, (H + lambdas(j) * eye(b)) \ h);
ratio = max(0, Ptr' * a);
weights = zeros(ntr, 1);
if sum(ratio) > 0
  weights = ratio / sum(ratio);
end
u = struct('sigma', sigmas(i), 'lambda', lambdas(j), 'ratio', ratio, ...
           'weights', weights, 'centres', centres, 'coefficients', a, ...
           'sigmas', sigmas, 'lambdas', lambdas, 'loo', loo, ...
           'Ptr', Ptr, 'Pte', Pte, 'centre_index', order(1:b));
end

function score = loo_score(H, h, Xtr, Xte, ntr, nte, lambda)
% Leave-one-out score of uLSIF in closed form: the mean over the held-out
% pairs of r(x_tr)^2 / 2 - r(x_te), each r fitted without its pair.  The
% columns of Xtr and Xte are the basis values of the held-out points.
b = size(H, 1);
n = size(Xtr, 2);
B = H + (lambda * (ntr - 1) / ntr) * eye(b);
BXtr = B \ Xtr;
denom = ntr - sum(Xtr .* BXtr, 1);
B0 = repmat(B \ h, 1, n) + BXtr .* repmat((h' * BXtr) ./ denom, b, 1);
B1 = B \ Xte + BXtr .* repmat(sum(Xte .* BXtr, 1) ./ denom, b, 1);
B2 = max(0, ((ntr - 1) / (ntr * (nte - 1))) * (nte * B0 - B1));
rtr = sum(Xtr .* B2, 1);
rte = sum(Xte .* B2, 1);
score = (rtr * rtr') / (2 * n) - sum(rte) / n;
end
