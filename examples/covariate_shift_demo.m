## Covariate shift: training and test inputs come from different
## distributions, while the rule that labels them is the same.  A linear
## model (kernel X*X' + 1) cannot follow the curved class boundary
## everywhere, so where it fits matters: trained on the training sample as
## it is, it fits the region where the training points lie; weighted by the
## density ratio p_test(x) / p_train(x) (normalised to sum 1), it fits the
## region of the test points.
##
##   octave-cli examples/covariate_shift_demo.m
##
## The module is taken from VEMO_BUILD_DIR, else from build/ at the top of
## the source tree.  With gnuplot installed, the two decision boundaries
## and the two samples are drawn to covariate_shift.png in that directory.
1;

## Class 2 lies above the parabola x2 = x1^2 / 2 - 1, class 1 below.
function y = label_of (X)
  y = 1 + (X(:, 2) > X(:, 1) .^ 2 / 2 - 1);
endfunction

## Density of a Gaussian with independent coordinates.
function p = gauss_density (X, mu, sigma)
  Z = (X - mu) ./ sigma;
  p = exp (-sum (Z .^ 2, 2) / 2) / prod (2 * pi * sigma .^ 2) ^ 0.5;
endfunction

function K = linear_kernel (A, B)
  K = A * B.' + 1;
endfunction

## Predicted classes of the points in the rows of Xt.
function classes = predict (alpha, Xtrain, Xt)
  F = alpha * linear_kernel (Xtrain, Xt);
  [~, classes] = max (F, [], 1);
  classes = classes(:);
endfunction

addpath (fileparts (mfilename ("fullpath")));  # module_dir
addpath (module_dir ());
randn ("state", 7);
mu_train = [0, 0];   sigma_train = [1.2, 1.0];
mu_test = [1.6, 0.3]; sigma_test = [0.35, 0.5];
N = 1000;
M = 2000;
## A small lambda: the linear model has only three parameters per class, and
## the weights concentrate the fit on a few dozen training points.
lambda = 0.001;
Xtrain = mu_train + sigma_train .* randn (N, 2);
Xtest = mu_test + sigma_test .* randn (M, 2);
ytrain = label_of (Xtrain);
ytest = label_of (Xtest);

## The true density ratio, normalised so that the weights sum to 1 like the
## default weights 1/N: lambda then keeps its meaning.
ratio = gauss_density (Xtrain, mu_test, sigma_test) ./ gauss_density (Xtrain, mu_train, sigma_train);
weights = ratio / sum (ratio);

K = linear_kernel (Xtrain, Xtrain);
alpha_plain = vemo_train (K, ytrain, lambda);
alpha_weighted = vemo_train (K, ytrain, lambda, 3, weights);
acc_plain = mean (predict (alpha_plain, Xtrain, Xtest) == ytest);
acc_weighted = mean (predict (alpha_weighted, Xtrain, Xtest) == ytest);
printf ("covariate shift: %d training points, %d test points, linear kernel X*X' + 1, lambda %g\n", ...
        N, M, lambda);
printf ("  effective sample size of the weights: %.0f\n", 1 / sum (weights .^ 2));
printf ("  test accuracy without weights:          %.2f%%\n", 100 * acc_plain);
printf ("  test accuracy with density-ratio weights: %.2f%%\n", 100 * acc_weighted);

if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
  ## Drawn off screen by gnuplot: no display is needed.
  warning ("off", "Octave:gnuplot-graphics");
  warning ("off", "print:nogs");   # pngcairo is drawn by gnuplot itself
  graphics_toolkit ("gnuplot");
  fig = figure ("visible", "off", "position", [0, 0, 900, 650]);
  hold on;
  plot (Xtrain(ytrain == 1, 1), Xtrain(ytrain == 1, 2), "o", "color", [0.6 0.6 1], "markersize", 3);
  plot (Xtrain(ytrain == 2, 1), Xtrain(ytrain == 2, 2), "o", "color", [1 0.6 0.6], "markersize", 3);
  show = 1:5:M;
  plot (Xtest(show(ytest(show) == 1), 1), Xtest(show(ytest(show) == 1), 2), "+", "color", [0 0 0.7], "markersize", 3);
  plot (Xtest(show(ytest(show) == 2), 1), Xtest(show(ytest(show) == 2), 2), "+", "color", [0.7 0 0], "markersize", 3);
  x1 = linspace (-4, 4, 200);
  plot (x1, x1 .^ 2 / 2 - 1, "k:", "linewidth", 1.5);
  ## With a linear kernel each boundary is the line where the two class
  ## scores are equal: (a2 - a1) * (Xtrain * x + 1) = 0.
  lines = {alpha_plain, "b-"; alpha_weighted, "r-"};
  for i = 1:rows (lines)
    d = lines{i, 1}(2, :) - lines{i, 1}(1, :);
    v = d * Xtrain;
    c = sum (d);
    plot (x1, -(c + v(1) * x1) / v(2), lines{i, 2}, "linewidth", 2);
  endfor
  axis ([-4, 4, -3.5, 3.5]);
  xlabel ("x_1");
  ylabel ("x_2");
  ## The gnuplot toolkit places legends poorly; the title says what is what.
  title ("Covariate shift, linear kernel: decision boundaries");
  notes = {"o training, + test; blue class 1, red class 2", ...
           "dotted: true boundary", ...
           sprintf("blue line: unweighted, %.1f%%", 100 * acc_plain), ...
           sprintf("red line: weighted, %.1f%%", 100 * acc_weighted)};
  for i = 1:numel (notes)
    text (-3.8, -1.9 - 0.4 * (i - 1), notes{i}, "fontsize", 8);
  endfor
  set (gca (), "fontsize", 8);
  png = fullfile (module_dir (), "covariate_shift.png");
  print (fig, png, "-dpngcairo", "-S900,650");
  close (fig);
  printf ("  plot: %s\n", png);
endif
