function [files, A, names] = real_data_shift_demo(folder, draws)
%REAL_DATA_SHIFT_DEMO Covariate shift on the UCI optical digits.
%
%   real_data_shift_demo
%   FILES = real_data_shift_demo(FOLDER)
%   [FILES, A, NAMES] = real_data_shift_demo(FOLDER, DRAWS)
%
%   A selection-biased training sample from real data.  The 1797 images of
%   data/digits.csv.gz (8x8 pixels, 10 classes) are split into two halves
%   (odd and even positions in the file).  The even half is the test set, a
%   plain sample of the population.  From the odd half each image enters
%   the training sample with probability s(x) = 1 / (1 + exp(3 u(x))),
%   where u(x) is the image's standardised score on the first principal
%   component of the pixels: images at one end of that axis are common in
%   training, those at the other end rare.  The selection is a fixed
%   pseudo-random draw, the same on every run.
%
%   Because the selection probability is known, so is the true density
%   ratio: p_test(x) / p_train(x) is proportional to 1 / s(x).  The demo
%   estimates the ratio with VEMO_WEIGHTS from the training and test pixels
%   alone, by uLSIF, by a classifier of training against test images and by
%   the held-out choice between them ('auto'), and prints the correlation
%   of each with the true ratio.  It then trains an RBF kernel classifier
%   (exp(-|x-z|^2/64) on standardised pixels), with lambda chosen by
%   VEMO_CV, without weights, with each estimate and with the true ratio,
%   and prints the test accuracy of each, whatever it is.  With the 'auto'
%   weights it also trains unweighted with lambda chosen by
%   importance-weighted cross-validation ('Flatten' 0) and lets VEMO_CV
%   choose how strongly to weight ('Flatten' 'auto': the weights to a
%   power gamma from 0 to 1, scored with the full weights).
%
%   With FOLDER it also draws two pictures there (PNG, 600 x 450) and
%   answers their paths in FILES ('' or [] draws nothing):
%     digits_shift_accuracy.png  the test accuracy by weights
%     digits_shift_weights.png   the estimated weights against the true
%                                ratio at the training images
%
%   One draw of about 450 training images decides few test images: with
%   DRAWS > 1 the demo repeats the whole for DRAWS draws of the selection
%   (the uniform sequence shifted by k / DRAWS, k = 0 .. DRAWS-1; some
%   seconds each) and prints the mean, lowest and highest accuracy of each
%   run.  A holds the test accuracies, one row a draw, one column a run,
%   whose names are NAMES.
%
%   Run from the top of the source tree, in MATLAB or Octave:
%
%     addpath('examples'); real_data_shift_demo('docs/images')
%
%   The modules come from the directory in VEMO_BUILD_DIR, else from the
%   path, else from build/ (see MODULE_DIR).

here = fileparts(mfilename('fullpath'));
addpath(here);  % module_dir, read_digits and the drawing helpers
addpath(module_dir());
raw = read_digits(fullfile(here, '..', 'data', 'digits.csv.gz'));
X = raw(:, 1:64);
digits = raw(:, 65);

pool = (1:2:size(X, 1))';
test = (2:2:size(X, 1))';
% Standardised pixels (statistics of the whole set; constant pixels stay 0)
% and the score on their first principal component.
Z = (X - mean(X)) ./ max(std(X), eps);
% The sign of a singular vector is arbitrary, and LAPACK's answer can
% change with the number of BLAS threads: the one with a positive sum is
% taken, so that every host selects the same images.
[~, ~, V] = svd(Z(pool, :), 'econ');
u = Z * (V(:, 1) * sign(sum(V(:, 1))));
u = (u - mean(u(pool))) / std(u(pool));
keep = 1 ./ (1 + exp(3 * u));
if nargin < 2 || isempty(draws)
  draws = 1;
end
[accuracy, names, w_true, info] = one_draw(0, Z, u, keep, pool, test, digits, true);
files = {};
if nargin >= 1 && ~isempty(folder)
  files{1} = draw_accuracy(folder, names, accuracy);
  files{2} = draw_weights(folder, 'digits_shift_weights', w_true, info, 'training images');
  fprintf('  pictures: %s\n', strjoin(files, ', '));
end
A = accuracy';
if draws < 2
  return;
end

% The same over other draws of the selection: the uniform sequence shifted
% by k / DRAWS.
classifier = strcmp(info.method, 'classifier');
for k = 2:draws
  [a, ~, ~, info_k] = one_draw((k - 1) / draws, Z, u, keep, pool, test, digits, false);
  A(k, :) = a';
  classifier = classifier + strcmp(info_k.method, 'classifier');
  fprintf('  draw %d of %d: %s\n', k, draws, sprintf('%.2f%% ', 100 * a));
end
fprintf('  over %d draws (''auto'' chose the classifier in %d):\n', draws, classifier);
print_accuracy_spread(names, A);
end

function [accuracy, names, w_true, info] = one_draw(shift, Z, u, keep, pool, test, digits, full)
% One draw of the training sample (the uniform sequence shifted by SHIFT),
% its weights and the test accuracy of each run; FULL prints the tables.
draw = mod((1:size(Z, 1))' * 0.6180339887498949 + shift, 1);   % a fixed uniform sequence
train = pool(draw(pool) < keep(pool));

ratio = 1 ./ keep(train);
w_true = ratio / sum(ratio);
t0 = tic();
[w_auto, ~, info] = vemo_weights(Z(train, :), Z(test, :), 'Verbose', double(full));
seconds = toc(t0);
estimates = {'uLSIF', info.ulsif.weights, {}; 'classifier', info.classifier.weights, {}; ...
             ['auto (' info.method ')'], w_auto, {}};
if full
  fprintf('digits with a selection-biased training sample: %d training images of %d, %d test images\n', ...
          numel(train), numel(pool), numel(test));
  fprintf('  mean principal score: training %.2f, test %.2f\n', mean(u(train)), mean(u(test)));
  print_weight_estimates(seconds, info, estimates, w_true);
end

sigma = sqrt(32);                                     % exp(-|x-z|^2 / 64)
K = vemo_kernel(Z(train, :), [], 'rbf', sigma);
Kt = vemo_kernel(Z(train, :), Z(test, :), 'rbf', sigma);
runs = [{'no weights', [], {}}; estimates; ...
        {'auto, Flatten 0', w_auto, {'Flatten', 0}}; {'auto, Flatten ''auto''', w_auto, {'Flatten', 'auto'}}; ...
        {'true ratio', w_true, {}}];
names = runs(:, 1);
accuracy = zeros(size(runs, 1), 1);
if full
  fprintf('  %-24s %6s %6s %8s %14s\n', 'weights', 'ESS', 'gamma', 'lambda', 'test accuracy');
end
for i = 1:size(runs, 1)
  best = vemo_cv(K, digits(train), 'Weights', runs{i, 2}, runs{i, 3}{:});
  accuracy(i) = mean(vemo_classify(best.model, Kt) == digits(test));
  if full
    fprintf('  %-24s %6.0f %6.2f %8g %13.2f%%\n', runs{i, 1}, 1 / sum(best.model.weights .^ 2), ...
            best.flatten, best.lambda, 100 * accuracy(i));
  end
end
end

function file = draw_accuracy(folder, names, accuracy)
fig = demo_figure();
bar(100 * accuracy, 0.6);
% Short labels, so that seven fit side by side: the 'auto' weights as they
% are, and flattened by gamma 0 and by the gamma VEMO_CV chose.
labels = regexprep(names, '^auto \(.*\)$', 'auto');
labels = strrep(labels, 'auto, Flatten 0', 'gamma 0');
labels = strrep(labels, 'auto, Flatten ''auto''', 'gamma by CV');
set(gca, 'XTick', 1:numel(names), 'XTickLabel', labels, 'FontSize', 8);
low = floor(100 * min(accuracy)) - 2;
ylim([low, min(100, ceil(100 * max(accuracy)) + 2)]);
for i = 1:numel(accuracy)
  text(i, 100 * accuracy(i) + 0.3, sprintf('%.2f%%', 100 * accuracy(i)), ...
       'HorizontalAlignment', 'center', 'VerticalAlignment', 'bottom');
end
ylabel('test accuracy (%)');
title('Digits under selection bias: test accuracy by weights');
file = demo_print(fig, folder, 'digits_shift_accuracy');
end
