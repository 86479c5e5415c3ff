## Handwritten digits: vemo_train on the UCI optical digits (1797 images of
## 8x8 pixels, 10 classes) with an RBF kernel, a fixed stratified split of
## two thirds for training and one third for testing, trained with the
## defaults and with lambda = 0.001.
##
##   octave-cli examples/digits_demo.m
##
## The module is taken from the directory in the environment variable
## VEMO_BUILD_DIR, else from build/ at the top of the source tree.
1;

## Every third image of each class, in file order, goes to the test set:
## the same split on every run and every machine.
function [train, test] = stratified_split (labels)
  test = false (size (labels));
  for c = unique (labels).'
    idx = find (labels == c);
    test(idx(3:3:end)) = true;
  endfor
  train = find (! test);
  test = find (test);
endfunction

function D2 = squared_distances (A, B)
  D2 = max (sum (A .^ 2, 2) + sum (B .^ 2, 2).' - 2 * (A * B.'), 0);
endfunction

## Class probabilities of the test points and their predicted classes,
## through vemo_predict when it is built, else by a stable softmax here.
function classes = predict (alpha, Kt)
  if (exist ("vemo_predict") == 3)
    [~, classes] = vemo_predict (alpha, Kt);
  else
    F = alpha * Kt;
    E = exp (F - max (F, [], 1));
    P = E ./ sum (E, 1);
    [~, classes] = max (P, [], 1);
  endif
endfunction

addpath (fileparts (mfilename ("fullpath")));  # module_dir
addpath (module_dir ());
data_file = fullfile (fileparts (mfilename ("fullpath")), "..", "data", "digits.csv.gz");
unpacked = tempname ();
csv = gunzip (data_file, unpacked){1};
raw = dlmread (csv, ",");
confirm_recursive_rmdir (false, "local");
rmdir (unpacked, "s");
X = raw(:, 1:64);
labels = raw(:, 65) + 1;             # digits 0..9 are classes 1..10

[train, test] = stratified_split (labels);
## Standardise with the training set's statistics; constant pixels stay 0.
mu = mean (X(train, :));
sd = std (X(train, :));
sd(sd == 0) = 1;
Z = (X - mu) ./ sd;

K = exp (-squared_distances (Z(train, :), Z(train, :)) / 64);
Kt = exp (-squared_distances (Z(train, :), Z(test, :)) / 64);
N = numel (train);
if (exist ("vemo_predict") == 3)
  how = "vemo_predict";
else
  how = "softmax in the script";
endif
printf ("digits: N = %d training images, %d test images, 10 classes; prediction by %s\n", ...
        N, numel (test), how);

settings = {"defaults (lambda 0.01)", {}; "lambda 0.001", {0.001}};
for i = 1:rows (settings)
  [name, extra] = settings{i, :};
  t0 = tic ();
  alpha = vemo_train (K, labels(train), extra{:});
  seconds = toc (t0);
  accuracy = mean (predict (alpha, Kt) == labels(test).');
  printf ("  %-24s training %.2f s, test accuracy %.2f%%\n", name, seconds, 100 * accuracy);
endfor
