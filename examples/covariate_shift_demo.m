function [files, A, names] = covariate_shift_demo(folder, seeds)
%COVARIATE_SHIFT_DEMO The covariate-shift workflow on a two-class toy problem.
%
%   covariate_shift_demo
%   FILES = covariate_shift_demo(FOLDER)
%   [FILES, A, NAMES] = covariate_shift_demo(FOLDER, SEEDS)
%
%   Covariate shift: training and test inputs come from different
%   distributions, while the rule that labels them is the same.  Here class
%   2 lies above the parabola x2 = x1^2/2 - 1; the training inputs come
%   from a broad Gaussian, the test inputs from a narrow one off to the
%   side (two Gaussians of different covariances, so the true density
%   ratio is known in closed form).  A linear model (kernel X*X' + 1)
%   cannot follow the curved boundary everywhere, so where it fits
%   matters: trained on the training sample as it is, it fits the region
%   of the training points; weighted by the density ratio
%   p_test(x) / p_train(x), the region of the test points.
%
%   The workflow, each step one call:
%     1. VEMO_WEIGHTS estimates the ratio from the two samples of inputs,
%        by uLSIF and by a classifier of training against test points, and
%        chooses between them by a held-out criterion ('auto'); the demo
%        prints the correlation of each with the true ratio, which it knows
%        because it drew the data;
%     2. VEMO_CV chooses lambda by importance-weighted cross-validation;
%     3. VEMO_CLASSIFY labels the test points with the chosen model.
%   It does so without weights, with each estimate and with the true
%   ratio, and prints the test accuracy of each.  With the 'auto' weights
%   it also trains unweighted with lambda chosen by importance-weighted
%   cross-validation ('Flatten' 0) and lets VEMO_CV choose how strongly
%   to weight ('Flatten' 'auto': the weights to a power gamma from 0 to
%   1, scored with the full weights).
%
%   The data come from randn('state', 7).  With SEEDS, a vector of such
%   states, the demo runs once for each and prints the mean, lowest and
%   highest accuracy of each run over them (a few seconds each; the
%   pictures are of the first).  A holds the test accuracies, one row a
%   seed, one column a run, whose names are NAMES.
%
%   With FOLDER it also draws three pictures there (PNG, 600 x 450) and
%   answers their paths in FILES:
%     covariate_shift_inputs.png      the training and test inputs and the
%                                     true class boundary
%     covariate_shift_weights.png     the estimated weights against the
%                                     true ratio at the training points
%     covariate_shift_boundaries.png  the test points and the decision
%                                     boundaries without and with weights
%
%   Run from the top of the source tree, in MATLAB or Octave:
%
%     addpath('examples'); covariate_shift_demo('docs/images')
%
%   or from a shell, octave-cli --eval "addpath('examples'); covariate_shift_demo".  The
%   modules come from the directory in VEMO_BUILD_DIR, else from the path,
%   else from build/ (see MODULE_DIR).

addpath(fileparts(mfilename('fullpath')));  % module_dir and the drawing helpers
addpath(module_dir());
if nargin < 2 || isempty(seeds)
  seeds = 7;
end
[accuracy, names, data] = one_run(seeds(1), true);
files = {};
if nargin >= 1 && ~isempty(folder)
  files{1} = draw_inputs(folder, data.Xtrain, data.Xtest);
  files{2} = draw_weights(folder, 'covariate_shift_weights', data.w_true, data.info, 'training points');
  files{3} = draw_boundaries(folder, data.Xtrain, data.Xtest, data.ytest, data.models{1}, ...
                             data.models{4}, data.info.method);
  fprintf('  pictures: %s\n', strjoin(files, ', '));
end
A = accuracy';
if numel(seeds) < 2
  return;
end
for k = 2:numel(seeds)
  A(k, :) = one_run(seeds(k), false)';
  fprintf('  seed %d: %s\n', seeds(k), sprintf('%.2f%% ', 100 * A(k, :)));
end
fprintf('  over %d seeds of the data (randn states %s):\n', numel(seeds), mat2str(seeds(:)'));
print_accuracy_spread(names, A);
end

function [accuracy, names, data] = one_run(seed, full)
% The data of randn state SEED, its weights and the test accuracy of each
% run; FULL prints the tables.
randn('state', seed);
mu_train = [0, 0];    sigma_train = [1.2, 1.0];
mu_test = [1.6, 0.3]; sigma_test = [0.35, 0.5];
N = 1000;
M = 2000;
Xtrain = mu_train + sigma_train .* randn(N, 2);
Xtest = mu_test + sigma_test .* randn(M, 2);
ytrain = label_of(Xtrain);
ytest = label_of(Xtest);

% The true density ratio at the training points, normalised to sum 1 like
% the estimates.
ratio = gauss_density(Xtrain, mu_test, sigma_test) ./ gauss_density(Xtrain, mu_train, sigma_train);
w_true = ratio / sum(ratio);
t0 = tic();
[w_auto, ~, info] = vemo_weights(Xtrain, Xtest, 'Verbose', double(full));
seconds = toc(t0);
estimates = {'uLSIF', info.ulsif.weights, {}; 'classifier', info.classifier.weights, {}; ...
             ['auto (' info.method ')'], w_auto, {}};
if full
  fprintf('covariate shift: %d training points, %d test points, linear kernel X*X'' + 1\n', N, M);
  print_weight_estimates(seconds, info, estimates, w_true);
end

K = vemo_kernel(Xtrain, [], 'linear');
Kt = vemo_kernel(Xtrain, Xtest, 'linear');
runs = [{'no weights', ones(N, 1) / N, {}}; estimates; ...
        {'auto, Flatten 0', w_auto, {'Flatten', 0}}; {'auto, Flatten ''auto''', w_auto, {'Flatten', 'auto'}}; ...
        {'true ratio', w_true, {}}];
names = runs(:, 1);
models = cell(size(runs, 1), 1);
accuracy = zeros(size(runs, 1), 1);
if full
  fprintf('  %-24s %6s %6s %10s %14s\n', 'weights', 'ESS', 'gamma', 'lambda', 'test accuracy');
end
for i = 1:size(runs, 1)
  best = vemo_cv(K, ytrain, 'Weights', runs{i, 2}, runs{i, 3}{:});
  models{i} = best.model;
  accuracy(i) = mean(vemo_classify(best.model, Kt) == ytest);
  if full
    fprintf('  %-24s %6.0f %6.2f %10g %13.2f%%\n', runs{i, 1}, 1 / sum(best.model.weights .^ 2), ...
            best.flatten, best.lambda, 100 * accuracy(i));
  end
end
data = struct('Xtrain', Xtrain, 'Xtest', Xtest, 'ytest', ytest, 'w_true', w_true, 'info', info, ...
              'models', {models});
end

% Class 2 lies above the parabola x2 = x1^2 / 2 - 1, class 1 below.
function y = label_of(X)
y = 1 + (X(:, 2) > X(:, 1) .^ 2 / 2 - 1);
end

% Density of a Gaussian with independent coordinates.
function p = gauss_density(X, mu, sigma)
Z = (X - mu) ./ sigma;
p = exp(-sum(Z .^ 2, 2) / 2) / prod(2 * pi * sigma .^ 2) ^ 0.5;
end

function file = draw_inputs(folder, Xtrain, Xtest)
fig = demo_figure();
plot(Xtrain(:, 1), Xtrain(:, 2), '.', 'Color', [0.15 0.35 0.75], 'MarkerSize', 5);
hold on;
plot(Xtest(:, 1), Xtest(:, 2), '.', 'Color', [0.85 0.3 0.15], 'MarkerSize', 5);
x1 = linspace(-4, 4, 200);
plot(x1, x1 .^ 2 / 2 - 1, 'k-', 'LineWidth', 1.5);
axis([-4 4 -3.5 3.5]);
legend({'training inputs', 'test inputs', 'class boundary'}, 'Location', 'southwest');
xlabel('x_1');
ylabel('x_2');
title('Covariate shift: training and test inputs');
file = demo_print(fig, folder, 'covariate_shift_inputs');
end

function file = draw_boundaries(folder, Xtrain, Xtest, ytest, plain, weighted, method)
% The boundaries are where the probability of class 2 is 1/2, on a grid.
xs = linspace(-1, 4, 80);
ys = linspace(-4.5, 3, 80);
[G1, G2] = meshgrid(xs, ys);
G = [G1(:), G2(:)];
Kg = vemo_kernel(Xtrain, G, 'linear');
[~, P0] = vemo_classify(plain, Kg);
[~, P1] = vemo_classify(weighted, Kg);
fig = demo_figure();
one = ytest == 1;
plot(Xtest(one, 1), Xtest(one, 2), '.', 'Color', [0.55 0.7 0.95], 'MarkerSize', 5);
hold on;
plot(Xtest(~one, 1), Xtest(~one, 2), '.', 'Color', [0.95 0.7 0.55], 'MarkerSize', 5);
x1 = linspace(-1, 4, 200);
plot(x1, x1 .^ 2 / 2 - 1, 'k-', 'LineWidth', 1.5);
[bx, by] = contour_line(xs, ys, reshape(P0(:, 2), size(G1)), 0.5);
plot(bx, by, '--', 'Color', [0.4 0.4 0.4], 'LineWidth', 2);
[bx, by] = contour_line(xs, ys, reshape(P1(:, 2), size(G1)), 0.5);
plot(bx, by, '-', 'Color', [0 0.55 0.2], 'LineWidth', 2);
% Room below the points for the legend.
axis([-1 4 -4.5 3]);
legend({'test points, class 1', 'test points, class 2', 'true boundary', ...
        'linear model, no weights', sprintf('linear model, ''auto'' weights (''%s'')', method)}, ...
       'Location', 'southwest', 'FontSize', 8);
xlabel('x_1');
ylabel('x_2');
title('Decision boundaries on the test inputs');
file = demo_print(fig, folder, 'covariate_shift_boundaries');
end
