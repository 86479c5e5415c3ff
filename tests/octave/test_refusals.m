## test_refusals (build_dir, row)
##
## Every refusal of both modules as the host shows it: the exact text the
## call prints and its result, the 1x1 zero (in each output asked for:
## vemo_predict's cases run with one and with two). Beside them the inputs
## the modules accept although they look hostile (they train and print
## nothing), the weight-size warning (after which the call trains with the
## weights 1/N), and the calls with too few inputs, which set no output:
## the module writes "Error: \n" to the standard error stream and assigning
## the result is an ordinary Octave error.
##
## Each refusal and warning runs again in quiet mode: Quiet true in the
## options (vemo_train's sixth input, vemo_predict's third) and the report
## asked for. The call then prints nothing, answers the zero, and the report
## says status "refused" with the message (the printed text without its
## "Error: " and newline) and the row's identifier; a warning goes to
## info.message and info.identifier. Where the options cannot ask for quiet
## mode (options that are not a struct, or whose Quiet is not a flag; fewer
## than two inputs) the message is printed as without Quiet.
##
## The cases whose inputs the in-process tests cannot make (function
## handles, structs and cells as data) and the calls that set no output run
## each in a child octave-cli, which runs this function on its row alone; a
## crash of the host then fails that case, and the others still run here.
function test_refusals (build_dir, row)
  addpath (build_dir);
  cases = refusal_table ();
  if (nargin == 2)
    failures = check_case (cases(row, :));
    report (failures);
    return;
  endif
  failures = {};
  for i = 1:rows (cases)
    if (cases{i, 6})
      failures = [failures, check_in_child(build_dir, i, cases(i, :))];
    else
      failures = [failures, check_case(cases(i, :))];
    endif
  endfor
  report (failures);
endfunction

## One row per case: module, description, inputs, exact text printed,
## outcome, child, identifier. The outcome is "zero" (the 1x1 zero), "zero
## in three outputs" (vemo_train) or "zero in four outputs" (vemo_predict),
## a size (a real double result of that size), "weights 1/N" (trains as with
## the first four inputs alone: no weights, no options) or "none" (no output
## set, "Error: \n" on the standard error stream). The identifier is the one quiet mode reports.
function cases = refusal_table ()
  [K, y] = vemo_test_problem (6, 2, "rbf", 0.3);
  w = [1, 2, 3, 1, 2, 3] / 12;
  fo = [1; 1; 2; 2; 3; 3];  # three folds of the six samples
  [Ke, ye] = vemo_test_problem (6, 3, "rbf", 2);
  alpha = vemo_train (Ke, ye);
  Kt = Ke(:, [2 4 5 6]);
  Xc = [0 0; 1 0; 0 1; 1 1; 2 1; 1 2];
  yc = [1 1 1 2 2 2]';
  Zc = Xc(1:3, :);
  N = columns (alpha);

  real_double = @(what) ["Error: " what " must be a real, full (not sparse) double array.\n"];
  G = "Gram matrix (input 1)";
  L = "Labels (input 2)";
  lambda = "lambda (input 3)";
  newton = "Newton iteration count (input 4)";
  W = "Importance weights (input 5)";
  not_symmetric = "Error: Gram matrix should be symmetric.\n";
  too_small = "Error: Gram matrix size should be greater than 2.\n";
  label_count = "Error: Numbers of Training and label samples are not same!\n";
  bad_label = @(j, x) sprintf ("Error: Label %d is %s; labels must be class numbers 1, 2, ..., C.\n", j, x);
  large_label = @(j, x) sprintf (["Error: Label %d is %s; with 6 samples the largest class number " ...
                                  "allowed is 46340.\n"], j, x);
  not_finite = @(i, j, x) sprintf ("Error: Gram matrix (input 1) must be finite; K(%d, %d) is %s.\n", i, j, x);
  bad_lambda = @(x) ["Error: lambda (input 3) must be a finite number, not negative; it is " x ".\n"];
  bad_newton = @(x, hint) ["Error: Newton iteration count (input 4) must be a number below 2147483648 " ...
                           "(fractions are truncated; 0 or less: no Newton step); it is " x "." hint "\n"];
  converge_hint = " To train until the minimum is certified, use options.Method 'converge' (input 6).";
  bad_weight = @(j, x) sprintf ("Error: Importance weights (input 5) must be finite numbers, not negative; weight %d is %s.\n", j, x);
  overflow = ["Error: Training met a non-finite value and gave no model: the problem's scale overflows " ...
              "the arithmetic; rescale K and the weights, for instance K / max(abs(K(:))) and " ...
              "weights / sum(weights).\n"];
  warning = "Warning: Numbers of importance weight is wrong. We set weight = ones(6, 1).\n";
  option_list = "Method, Tolerance, MaxIterations, Start, Certificate, Quiet, Centers, Kernel, Width, KernelStorage, Folds, LambdaPath, Verbose";
  not_options = ["Error: options (input 6) must be a 1 x 1 struct of options (" option_list ").\n"];
  flag = @(name) ["Error: options." name " (input 6) must be true or false (a logical, or the double 1 or 0).\n"];
  converge = struct ("Method", "converge");

  usage = ["Error: vemo_predict needs two inputs: P = vemo_predict(alpha, Kt), with alpha the " ...
           "C x N result of vemo_train and Kt the N x M kernel values.\n"];
  A = "Coefficient matrix alpha (input 1)";
  T = "Kernel values Kt (input 2)";
  mismatch = @(r, c) sprintf (["Error: Kt (input 2) has %d rows but alpha (input 1) has %d " ...
                               "columns; Kt must be N x M, one row per training point of alpha.\n"], r, c);

  t = "vemo_train";
  p = "vemo_predict";
  cases = {
    ## The Gram matrix.
    t, "3x4 Gram matrix", {ones(3, 4), [1; 2; 1]}, not_symmetric, "zero", false, "vemo:notSquare"
    t, "4x3 Gram matrix", {ones(4, 3), [1; 2; 1]}, not_symmetric, "zero", false, "vemo:notSquare"
    t, "2x2 Gram matrix", {eye(2), [1; 2]}, too_small, "zero", false, "vemo:tooSmall"
    t, "1x1 Gram matrix", {1, 1}, too_small, "zero", false, "vemo:tooSmall"
    t, "empty Gram matrix and labels", {zeros(0, 0), zeros(0, 1)}, too_small, "zero", false, "vemo:tooSmall"
    t, "empty Gram matrix, labels and optional inputs", {[], [], [], [], []}, too_small, "zero", false, "vemo:tooSmall"
    t, "3-D Gram matrix", {ones(3, 3, 2), [1; 2; 1]}, ["Error: " G " must be a 2-D matrix.\n"], "zero", false, "vemo:badGram"
    t, "sparse Gram matrix", {sparse(K), y}, real_double(G), "zero", false, "vemo:badGram"
    t, "single Gram matrix", {single(K), y}, real_double(G), "zero", false, "vemo:badGram"
    t, "int32 Gram matrix", {int32(K * 10), y}, real_double(G), "zero", false, "vemo:badGram"
    t, "complex Gram matrix", {complex(K, K), y}, real_double(G), "zero", false, "vemo:badGram"
    t, "logical Gram matrix", {K > 0.5, y}, real_double(G), "zero", false, "vemo:badGram"
    t, "text as Gram matrix", {char(65 * ones(6)), y}, real_double(G), "zero", false, "vemo:badGram"
    t, "cell as Gram matrix", {num2cell(K), y}, real_double(G), "zero", true, "vemo:badGram"
    t, "struct as Gram matrix", {struct("K", K), y}, real_double(G), "zero", true, "vemo:badGram"
    t, "structs as Gram matrix and labels", {struct("a", K), struct("b", y)}, real_double(G), "zero", true, "vemo:badGram"
    t, "NaN in the Gram matrix", {set_pair(K, 2, 3, NaN), y}, not_finite(2, 3, "nan"), "zero", false, "vemo:notFinite"
    t, "NaN on the diagonal", {set_at(K, 8, NaN), y}, not_finite(2, 2, "nan"), "zero", false, "vemo:notFinite"
    t, "Inf on the diagonal", {set_pair(K, 4, 4, Inf), y}, not_finite(4, 4, "inf"), "zero", false, "vemo:notFinite"
    ## Not symmetric, so the module trains on the transpose: the first
    ## entry reported is the first of its rows, a column of K.
    t, "NaN and Inf off the diagonal", {set_at(set_at(K, 14, NaN), 9, Inf), y}, not_finite(3, 2, "inf"), "zero", false, "vemo:notFinite"
    t, "Inf in an unsymmetric Gram matrix", {set_at(K, 3, Inf), y}, not_finite(3, 1, "inf"), "zero", false, "vemo:notFinite"
    t, "Gram matrix of zeros", {zeros(6), y}, "Error: Gram matrix (input 1) is all zeros.\n", "zero", false, "vemo:gramZero"
    ## Scales the arithmetic cannot train on, refused with what to rescale.
    t, "row sums that overflow", {ones(6) * 1e308, y}, ...
        ["Error: Gram matrix (input 1) is too large: the sum of the magnitudes in row 1 overflows; " ...
         "rescale K, for instance K / max(abs(K(:))).\n"], "zero", false, "vemo:badScale"
    t, "subnormal Gram matrix", {K * 1e-310, y}, ...
        ["Error: Gram matrix (input 1) is too small to train on: every sum of the magnitudes in a row " ...
         "is below 2.22507e-308 (subnormal); rescale K, for instance K / max(abs(K(:))).\n"], "zero", false, "vemo:badScale"
    t, "a call that trains", {K, y}, "", [2, 6], false, ""
    t, "tiny Gram matrix", {K * 1e-300, y}, "", [2, 6], false, ""
    t, "huge Gram matrix", {K * 1e300, y}, "", [2, 6], false, ""
    t, "unsymmetric Gram matrix", {K + triu(ones(6), 1), y}, "", [2, 6], false, ""
    ## The labels.
    t, "too few labels", {K, y(1:5)}, label_count, "zero", false, "vemo:labelCount"
    t, "labels as a row", {K, y.'}, label_count, "zero", false, "vemo:labelCount"
    t, "empty labels", {K, []}, label_count, "zero", false, "vemo:labelCount"
    t, "6x0 labels", {K, zeros(6, 0)}, ["Error: " L " must not be empty.\n"], "zero", false, "vemo:badLabels"
    t, "int32 labels", {K, int32(y)}, real_double(L), "zero", false, "vemo:badLabels"
    t, "sparse labels", {K, sparse(y)}, real_double(L), "zero", false, "vemo:badLabels"
    t, "complex labels", {K, complex(y, y)}, real_double(L), "zero", false, "vemo:badLabels"
    t, "single labels", {K, single(y)}, real_double(L), "zero", false, "vemo:badLabels"
    t, "logical labels", {K, y > 1}, real_double(L), "zero", false, "vemo:badLabels"
    t, "text as labels", {K, char(y + 48)}, real_double(L), "zero", false, "vemo:badLabels"
    t, "cell as labels", {K, num2cell(y)}, real_double(L), "zero", true, "vemo:badLabels"
    t, "label 0", {K, [1; 0; 2; 1; 2; 1]}, bad_label(2, "0"), "zero", false, "vemo:badLabels"
    t, "negative label", {K, [1; 2; 2; 1; 2; -3]}, bad_label(6, "-3"), "zero", false, "vemo:badLabels"
    t, "label 0.5 truncates to 0", {K, [0.5; 2; 2; 1; 2; 1]}, bad_label(1, "0.5"), "zero", false, "vemo:badLabels"
    t, "NaN label", {K, [1; 2; NaN; 1; 2; 1]}, bad_label(3, "nan"), "zero", false, "vemo:badLabels"
    t, "all labels NaN", {K, NaN(6, 1)}, bad_label(1, "nan"), "zero", false, "vemo:badLabels"
    t, "infinite label", {K, [1; 2; 1; Inf; 2; 1]}, bad_label(4, "inf"), "zero", false, "vemo:badLabels"
    t, "label beyond the int range", {K, [1; 2; 3e9; 1; 2; 1]}, large_label(3, "3e+09"), "zero", false, "vemo:badLabels"
    t, "label 1e12", {K, [1; 2; 1; 1e12; 2; 1]}, large_label(4, "1e+12"), "zero", false, "vemo:badLabels"
    t, "label 1e300", {K, [1; 2; 1e300; 1; 2; 1]}, large_label(3, "1e+300"), "zero", false, "vemo:badLabels"
    t, "fractional labels", {K, [1; 2.7; 2; 1.2; 1; 2]}, "", [2, 6], false, ""
    t, "3-D labels", {K, cat(3, y, y)}, "", [2, 6], false, ""
    ## A label far above the sample count: 1000 rows of coefficients.
    t, "label 1000", {K, [1; 2; 1; 1000; 2; 1]}, "", [1000, 6], false, ""
    ## lambda.
    t, "empty lambda", {K, y, []}, ["Error: " lambda " must not be empty.\n"], "zero", false, "vemo:badLambda"
    t, "single lambda", {K, y, single(0.01)}, real_double(lambda), "zero", false, "vemo:badLambda"
    t, "complex lambda", {K, y, 0.1 + 1i}, real_double(lambda), "zero", false, "vemo:badLambda"
    t, "text as lambda", {K, y, 'a'}, real_double(lambda), "zero", false, "vemo:badLambda"
    t, "cell as lambda", {K, y, {0.1}}, real_double(lambda), "zero", true, "vemo:badLambda"
    t, "function handle as lambda", {K, y, @sin}, real_double(lambda), "zero", true, "vemo:badLambda"
    t, "NaN lambda", {K, y, NaN}, bad_lambda("nan"), "zero", false, "vemo:badLambda"
    t, "infinite lambda", {K, y, Inf}, bad_lambda("inf"), "zero", false, "vemo:badLambda"
    t, "negative lambda", {K, y, -0.5}, bad_lambda("-0.5"), "zero", false, "vemo:badLambda"
    t, "lambda -1e300", {K, y, -1e300}, bad_lambda("-1e+300"), "zero", false, "vemo:badLambda"
    t, "lambda 1e6", {K, y, 1e6}, "", [2, 6], false, ""
    ## The Newton iteration count: 0 or less (-Inf too) is none; NaN, Inf
    ## and counts past the int range are refused.
    t, "empty Newton count", {K, y, 0.01, []}, ["Error: " newton " must not be empty.\n"], "zero", false, "vemo:badNewton"
    t, "int32 Newton count", {K, y, 0.01, int32(3)}, real_double(newton), "zero", false, "vemo:badNewton"
    t, "logical Newton count", {K, y, 0.01, true}, real_double(newton), "zero", false, "vemo:badNewton"
    t, "NaN Newton count", {K, y, 0.01, NaN}, bad_newton("nan", ""), "zero", false, "vemo:badNewton"
    t, "Newton count Inf", {K, y, 0.01, Inf}, bad_newton("inf", converge_hint), "zero", false, "vemo:badNewton"
    t, "Newton count beyond the int range", {K, y, 0.01, 3e9}, bad_newton("3e+09", converge_hint), "zero", false, "vemo:badNewton"
    t, "Newton count -Inf", {K, y, 0.01, -Inf}, "", [2, 6], false, ""
    t, "Newton count -3e9", {K, y, 0.01, -3e9}, "", [2, 6], false, ""
    t, "negative Newton count", {K, y, 0.01, -5}, "", [2, 6], false, ""
    t, "fractional Newton count", {K, y, 0.01, 2.9}, "", [2, 6], false, ""
    ## The weights.
    t, "single weights", {K, y, 0.01, 3, single(w)}, real_double(W), "zero", false, "vemo:badWeights"
    t, "sparse weights", {K, y, 0.01, 3, sparse(w)}, real_double(W), "zero", false, "vemo:badWeights"
    t, "cell as weights", {K, y, 0.01, 3, num2cell(w)}, real_double(W), "zero", true, "vemo:badWeights"
    t, "NaN weight", {K, y, 0.01, 3, [1; 1; NaN; 1; 1; 1] / 6}, bad_weight(3, "nan"), "zero", false, "vemo:badWeights"
    t, "all weights NaN", {K, y, 0.01, 3, NaN(6, 1)}, bad_weight(1, "nan"), "zero", false, "vemo:badWeights"
    t, "infinite weight", {K, y, 0.01, 3, [Inf, w(2:6)]}, bad_weight(1, "inf"), "zero", false, "vemo:badWeights"
    t, "negative weight", {K, y, 0.01, 3, [1, 1, 1, 1, 1, -1]}, bad_weight(6, "-1"), "zero", false, "vemo:badWeights"
    t, "zero weights", {K, y, 0.01, 3, zeros(6, 1)}, ["Error: " W " are all zero.\n"], "zero", false, "vemo:badWeights"
    t, "weights near realmax", {K, y, 0.01, 3, 1e308 * ones(6, 1)}, ...
        ["Error: " W " are too large: their sum overflows; rescale them, for instance weights / max(weights).\n"], ...
        "zero", false, "vemo:badScale"
    t, "weights of 1e307", {K, y, 0.01, 3, 1e307 * ones(6, 1)}, overflow, "zero", false, "vemo:badScale"
    t, "some zero weights", {K, y, 0.01, 3, [0, w(2:6)]}, "", [2, 6], false, ""
    t, "5 weights", {K, y, 0.05, 2, ones(5, 1)}, warning, "weights 1/N", false, "vemo:weightsIgnored"
    t, "7 weights", {K, y, 0.05, 2, ones(1, 7)}, warning, "weights 1/N", false, "vemo:weightsIgnored"
    t, "a 6x6 matrix of weights", {K, y, 0.05, 2, ones(6)}, warning, "weights 1/N", false, "vemo:weightsIgnored"
    t, "empty weights", {K, y, 0.05, 2, []}, warning, "weights 1/N", false, "vemo:weightsIgnored"
    ## An N x G matrix of weights: a column a setting with options.Folds,
    ## each column checked as a weight vector; without Folds, of the wrong
    ## size.
    t, "a 6x2 matrix of weights without Folds", {K, y, 0.05, 2, [w(:), w(:)]}, warning, "weights 1/N", false, "vemo:weightsIgnored"
    t, "a weight matrix with a NaN, with Folds", {K, y, 0.01, 3, [w(:), [1; 1; NaN; 1; 1; 1]], struct("Folds", fo)}, ...
        ["Error: " W " must be finite numbers, not negative; Weights(3, 2) is nan.\n"], "zero", false, "vemo:badWeights"
    t, "a weight matrix with a negative weight, with Folds", {K, y, 0.01, 3, [[1; 1; 1; 1; 1; -1], w(:)], struct("Folds", fo)}, ...
        ["Error: " W " must be finite numbers, not negative; Weights(6, 1) is -1.\n"], "zero", false, "vemo:badWeights"
    t, "a weight matrix with a zero column, with Folds", {K, y, 0.01, 3, [w(:), w(:), zeros(6, 1)], struct("Folds", fo)}, ...
        ["Error: " W ": column 3 is all zero.\n"], "zero", false, "vemo:badWeights"
    t, "a weight matrix whose column sum overflows, with Folds", {K, y, 0.01, 3, [w(:), 1e308 * ones(6, 1)], struct("Folds", fo)}, ...
        ["Error: " W " are too large: the sum of column 2 overflows; rescale them, for instance weights ./ max(weights).\n"], ...
        "zero", false, "vemo:badScale"
    t, "a weight column zero on a fold's training points", {K, y, 0.01, 3, [w(:), [1; 1; 0; 0; 0; 0]], struct("Folds", fo)}, ...
        ["Error: " W " of column 2 of the training points of fold 1 (every sample not in it) are all zero.\n"], ...
        "zero", false, "vemo:badWeights"
    t, "a weight matrix and a Start of one column", {K, y, 0.01, 3, [w(:), w(:)], struct("Folds", fo, "Start", zeros(2, 6, 3))}, ...
        "Error: options.Start (input 6) is 2 x 6 x 3; with options.Folds and 2 columns of weights it must be C x N x F x G = 2 x 6 x 3 x 2, the coefficients of each fold and column to start from.\n", ...
        "zero", false, "vemo:badOptions"
    t, "a weight matrix with Folds", {K, y, 0.01, 3, [w(:), w(:), ones(6, 1)], struct("Folds", fo)}, "", [2, 6, 3, 3], false, ""
    ## The converging method's options given to the schedule.
    t, "Tolerance with the schedule", {K, y, 0.05, 2, [], struct("Tolerance", 1e-3)}, ...
        "Warning: options.Tolerance (input 6) has no effect with Method 'schedule' and is ignored.\n", ...
        "weights 1/N", false, "vemo:optionIgnored"
    t, "Start and MaxIterations with the schedule", {K, y, 0.05, 2, [], struct("Method", "schedule", "MaxIterations", 3, "Start", ones(2, 6))}, ...
        "Warning: options.Start and options.MaxIterations (input 6) have no effect with Method 'schedule' and are ignored.\n", ...
        "weights 1/N", false, "vemo:optionIgnored"
    ## Every input is checked before the warning is printed.
    t, "empty optional inputs", {K, y, [], [], []}, ["Error: " lambda " must not be empty.\n"], "zero", false, "vemo:badLambda"
    t, "wrong-size weights and an empty lambda", {K, y, [], 3, ones(2, 1)}, ["Error: " lambda " must not be empty.\n"], "zero", false, "vemo:badLambda"
    t, "wrong-size weights and a NaN lambda", {K, y, NaN, 2, ones(7, 1)}, bad_lambda("nan"), "zero", false, "vemo:badLambda"
    ## The options (input 6).
    t, "text as options", {K, y, 0.01, 3, w, "converge"}, not_options, "zero", false, "vemo:badOptions"
    t, "a number as options", {K, y, 0.01, 3, w, 1}, not_options, "zero", false, "vemo:badOptions"
    t, "a cell as options", {K, y, 0.01, 3, w, {"Method", "converge"}}, not_options, "zero", true, "vemo:badOptions"
    t, "a struct array as options", {K, y, 0.01, 3, w, struct("Method", {"converge", "schedule"})}, not_options, "zero", true, "vemo:badOptions"
    t, "an empty struct array as options", {K, y, 0.01, 3, w, struct([])}, not_options, "zero", true, "vemo:badOptions"
    t, "an unknown option", {K, y, 0.01, 3, w, struct("Newton", 3)}, ...
        ["Error: options (input 6) has the field 'Newton', which is not an option (" option_list ").\n"], "zero", true, "vemo:badOptions"
    t, "an option twice", {K, y, 0.01, 3, w, struct("method", "converge", "Method", "converge")}, ...
        "Error: options (input 6) gives the option Method twice, as 'method' and as 'Method'.\n", "zero", true, "vemo:badOptions"
    t, "an unknown method", {K, y, 0.01, 3, w, struct("Method", "newton")}, ...
        "Error: options.Method (input 6) must be 'schedule' or 'converge'; it is 'newton'.\n", "zero", true, "vemo:badOptions"
    t, "a method by number", {K, y, 0.01, 3, w, struct("Method", 2)}, ...
        "Error: options.Method (input 6) must be the text 'schedule' or 'converge'.\n", "zero", true, "vemo:badOptions"
    t, "tolerance 0", {K, y, 0.01, 3, w, struct("Tolerance", 0)}, ...
        "Error: options.Tolerance (input 6) must be a number above 0 and below 1; it is 0.\n", "zero", true, "vemo:badOptions"
    t, "tolerance NaN", {K, y, 0.01, 3, w, struct("tolerance", NaN)}, ...
        "Error: options.Tolerance (input 6) must be a number above 0 and below 1; it is nan.\n", "zero", true, "vemo:badOptions"
    t, "tolerance 1e300", {K, y, 0.01, 3, w, struct("Method", "converge", "Tolerance", 1e300)}, ...
        "Error: options.Tolerance (input 6) must be a number above 0 and below 1; it is 1e+300.\n", "zero", true, "vemo:badOptions"
    t, "tolerance as text", {K, y, 0.01, 3, w, struct("Tolerance", "1e-6")}, ...
        "Error: options.Tolerance (input 6) must be a real double scalar.\n", "zero", true, "vemo:badOptions"
    t, "a fractional iteration cap", {K, y, 0.01, 3, w, struct("MaxIterations", 2.5)}, ...
        "Error: options.MaxIterations (input 6) must be a whole number from 0 to 2147483647; it is 2.5.\n", "zero", true, "vemo:badOptions"
    t, "a negative iteration cap", {K, y, 0.01, 3, w, struct("MaxIterations", -1)}, ...
        "Error: options.MaxIterations (input 6) must be a whole number from 0 to 2147483647; it is -1.\n", "zero", true, "vemo:badOptions"
    t, "a start of the wrong size", {K, y, 0.01, 3, w, struct("Start", zeros(6, 2))}, ...
        "Error: options.Start (input 6) is 6 x 2; it must be C x N = 2 x 6, the coefficients to start from.\n", "zero", true, "vemo:badOptions"
    t, "a start with NaN", {K, y, 0.01, 3, w, struct("Start", [0 0 NaN 0 0 0; zeros(1, 6)])}, ...
        "Error: options.Start (input 6) must be finite; Start(1, 3) is nan.\n", "zero", true, "vemo:badOptions"
    t, "a single start", {K, y, 0.01, 3, w, struct("Start", single(zeros(2, 6)))}, ...
        "Error: options.Start (input 6) must be a real, full (not sparse) double array.\n", "zero", true, "vemo:badOptions"
    t, "certificate 2", {K, y, 0.01, 3, w, struct("Certificate", 2)}, flag("Certificate"), "zero", true, "vemo:badOptions"
    t, "certificate as text", {K, y, 0.01, 3, w, struct("Certificate", "yes")}, flag("Certificate"), "zero", true, "vemo:badOptions"
    t, "quiet as text", {K, y, 0.01, 3, w, struct("Quiet", "true")}, flag("Quiet"), "zero", true, "vemo:badOptions"
    ## The converging method: a K that is not positive semi-definite has no
    ## minimum, and a scale that overflows is refused as for the schedule.
    t, "negative definite K, converging", {-K, y, 0.01, [], [], converge}, ...
        ["Error: Gram matrix (input 1) is not positive semi-definite: the converging method found a direction " ...
         "of negative curvature, so the objective has no minimum; use the Gram matrix of a positive " ...
         "semi-definite kernel, or add a small multiple of the identity to K.\n"], "zero", true, "vemo:notPSD"
    t, "huge Gram matrix, converging", {K * 1e300, y, 0.01, [], [], converge}, overflow, "zero", true, "vemo:badScale"
    t, "weights of 1e200 on a positive semi-definite K, converging", {K, y, 0.01, [], 1e200 * ones(6, 1), converge}, ...
        ["Error: Training met a non-finite value and gave no model: the problem's scale overflows " ...
         "the arithmetic; rescale K and the weights, for instance K / max(abs(K(:))) and " ...
         "weights / sum(weights).\n"], "zero", true, "vemo:badScale"
    ## Centres whose kernel the arithmetic cannot compute: each once spun
    ## for ever in the set-up (run in a child, killed should it hang).
    t, "centres, width 1e-300", {Xc, yc, 0.01, [], [], struct("Centers", Zc, "Width", 1e-300)}, ...
        ["Error: options.Width (input 6) is 1e-300, whose square underflows, so the kernel " ...
         "exp(-|x - z|^2 / (2 sigma^2)) cannot be computed; scale the width, the points and the " ...
         "centres up (multiply them by 1e300, say).\n"], "zero", true, "vemo:badScale"
    t, "centres, width 1e-160", {Xc, yc, 0.01, [], [], struct("Centers", Zc, "Width", 1e-160)}, ...
        ["Error: options.Width (input 6) is 1e-160, whose square underflows, so the kernel " ...
         "exp(-|x - z|^2 / (2 sigma^2)) cannot be computed; scale the width, the points and the " ...
         "centres up (multiply them by 1e160, say).\n"], "zero", true, "vemo:badScale"
    t, "centres, width 1e200", {Xc, yc, 0.01, [], [], struct("Centers", Zc, "Width", 1e200)}, ...
        ["Error: options.Width (input 6) is 1e+200, whose square overflows, so the kernel " ...
         "exp(-|x - z|^2 / (2 sigma^2)) is 1 everywhere; scale the width, the points and the " ...
         "centres down (divide them by 1e200, say).\n"], "zero", true, "vemo:badScale"
    t, "points and width scaled by 1e155", {Xc * 1e155, yc, 0.01, [], [], struct("Centers", Zc * 1e155, "Width", 1e155)}, ...
        ["Error: Points (input 1): the coordinates of the points reach 2e+155 in magnitude, so the " ...
         "kernel's squared distances overflow; scale the points down (divide them by 1e156, say), " ...
         "the centres and options.Width with them.\n"], "zero", true, "vemo:badScale"
    t, "points scaled by 1e160", {Xc * 1e160, yc, 0.01, [], [], struct("Centers", Zc, "Width", 1)}, ...
        ["Error: Points (input 1): the coordinates of the points reach 2e+160 in magnitude, so the " ...
         "kernel's squared distances overflow; scale the points down (divide them by 1e161, say), " ...
         "the centres and options.Width with them.\n"], "zero", true, "vemo:badScale"
    t, "linear kernel, a centre at 1e155", {Xc, yc, 0.01, [], [], struct("Centers", [Zc; 1e155 0], "Kernel", "linear")}, ...
        ["Error: options.Centers (input 6): the coordinates of the centres reach 1e+155 in magnitude, " ...
         "so the kernel's inner products overflow; scale the centres down (divide them by 1e155, " ...
         "say), the points with them.\n"], "zero", true, "vemo:badScale"
    ## Text read whole, and names quoted only when printable.
    t, "a method ending in NUL", {K, y, 0.01, [], [], struct("Method", ["converge" char(0)])}, ...
        ["Error: options.Method (input 6) must be 'schedule' or 'converge'; it is a text with " ...
         "unprintable characters.\n"], "zero", false, "vemo:badOptions"
    t, "a field name with a newline", {K, y, 0.01, [], [], setfield(struct(), "Method\nError: x", 1)}, ...
        ["Error: options (input 6) has a field whose name holds unprintable characters, which is " ...
         "not an option (" option_list ").\n"], "zero", false, "vemo:badOptions"
    t, "a call that converges", {K, y, 0.01, [], [], converge}, "", [2, 6], true, ""
    t, "an unsymmetric K that converges", {K + triu(ones(6), 1), y, 0.01, [], [], converge}, "", [2, 6], true, ""
    ## The input and output counts.
    t, "seven inputs", {K, y, 0.01, 2, w, struct(), "ignored"}, "", [2, 6], true, ""
    t, "empty options", {K, y, 0.01, 2, w, []}, "", [2, 6], false, ""
    t, "three outputs", {K, y}, ...
        "Error: vemo_train has at most two outputs, [alpha, info]; 3 were requested.\n", "zero in three outputs", false, "vemo:tooManyOutputs"
    t, "no inputs", {}, "", "none", true, ""
    t, "the Gram matrix only", {K}, "", "none", true, ""
    t, "one input, not 'defaults'", {"Defaults"}, "", "none", true, ""

    p, "a call that predicts", {alpha, Kt}, "", [3, 4], false, ""
    p, "four outputs", {alpha, Kt}, ...
        "Error: vemo_predict has at most three outputs, [P, classes, info]; 4 were requested.\n", "zero in four outputs", false, "vemo:tooManyOutputs"
    p, "no inputs", {}, usage, "zero", false, "vemo:tooFewInputs"
    p, "alpha only", {alpha}, usage, "zero", false, "vemo:tooFewInputs"
    p, "single alpha", {single(alpha), Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "int32 alpha", {int32(alpha), Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "logical alpha", {true(size (alpha)), Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "text as alpha", {"abc", Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "cell as alpha", {{alpha}, Kt}, real_double(A), "zero", true, "vemo:badAlpha"
    p, "struct as alpha", {struct("a", 1), Kt}, real_double(A), "zero", true, "vemo:badAlpha"
    p, "complex alpha", {complex(alpha, alpha), Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "sparse alpha", {sparse(alpha), Kt}, real_double(A), "zero", false, "vemo:badAlpha"
    p, "3-D alpha", {ones(2, N, 2), Kt}, ["Error: " A " must be a 2-D matrix.\n"], "zero", false, "vemo:badAlpha"
    p, "empty alpha", {zeros(0, N), Kt}, ["Error: " A " must not be empty.\n"], "zero", false, "vemo:badAlpha"
    p, "single Kt", {alpha, single(Kt)}, real_double(T), "zero", false, "vemo:badKt"
    p, "sparse Kt", {alpha, sparse(Kt)}, real_double(T), "zero", false, "vemo:badKt"
    p, "complex Kt", {alpha, Kt * 1i}, real_double(T), "zero", false, "vemo:badKt"
    p, "3-D Kt", {alpha, ones(N, 2, 2)}, ["Error: " T " must be a 2-D matrix.\n"], "zero", false, "vemo:badKt"
    p, "empty Kt", {alpha, zeros(N, 0)}, ["Error: " T " must not be empty.\n"], "zero", false, "vemo:badKt"
    p, "Kt with a row too few", {alpha, Kt(1:end-1, :)}, mismatch(N - 1, N), "zero", false, "vemo:sizeMismatch"
    p, "Kt transposed", {alpha, Kt.'}, mismatch(columns (Kt), N), "zero", false, "vemo:sizeMismatch"
    p, "text as options", {alpha, Kt, "quiet"}, ...
        "Error: options (input 3) must be a 1 x 1 struct of options (Quiet).\n", "zero", false, "vemo:badOptions"
    p, "an option of vemo_train", {alpha, Kt, struct("Method", "converge")}, ...
        "Error: options (input 3) has the field 'Method', which is not an option (Quiet).\n", "zero", true, "vemo:badOptions"
    p, "quiet 2", {alpha, Kt, struct("Quiet", 2)}, ...
        "Error: options.Quiet (input 3) must be true or false (a logical, or the double 1 or 0).\n", "zero", true, "vemo:badOptions"
    p, "a call with options that predicts", {alpha, Kt, struct("quiet", false)}, "", [3, 4], true, ""
  };
endfunction

## Runs one row here and answers its failures.
function failures = check_case (c)
  [module, what, args, expected, outcome, ~, identifier] = c{1:7};
  where = [module ", " what];
  failures = {};
  if (strcmp (outcome, "none"))
    failures = check_no_output (module, args, where);
    return;
  endif
  counts = 1;
  if (strcmp (outcome, "zero in three outputs"))
    counts = 3;
  elseif (strcmp (outcome, "zero in four outputs"))
    counts = 4;
  elseif (strcmp (module, "vemo_predict"))
    counts = [1, 2, 3];
  endif
  for nout = counts
    r = cell (1, nout);
    text = evalc ("[r{:}] = feval (module, args{:});");
    if (! strcmp (text, expected))
      failures{end+1} = sprintf ("%s (%d outputs): printed \"%s\", expected \"%s\"", where, nout, ...
                                 undo_string_escapes (text), undo_string_escapes (expected));
    endif
    if (strncmp (outcome, "zero", 4))
      if (! all (cellfun (@is_zero_result, r)))
        failures{end+1} = sprintf ("%s (%d outputs): not the 1x1 zero", where, nout);
      endif
    elseif (strcmp (outcome, "weights 1/N"))
      if (! isequal (r{1}, vemo_train (args{1:4})))
        failures{end+1} = sprintf ("%s: did not train with the weights 1/N", where);
      endif
    elseif (! (isa (r{1}, "double") && isreal (r{1}) && ! issparse (r{1}) ...
               && isequal (size (r{1}), outcome)))
      failures{end+1} = sprintf ("%s: result %s %s, expected a real %s double", where, ...
                                 class (r{1}), mat2str (size (r{1})), mat2str (outcome));
    endif
  endfor
  if (strcmp (outcome, "zero") || strcmp (outcome, "weights 1/N"))
    failures = [failures, check_quietly(module, args, expected, outcome, identifier, where)];
  endif
endfunction

## The row in quiet mode: Quiet true added to its options (every input up
## to the options given; [] for the missing optional inputs, which with
## options mean their defaults) and the report asked for. Rows without
## options but with an empty optional input are left out, since with
## options that input means its default.
function failures = check_quietly (module, args, expected, outcome, identifier, where)
  failures = {};
  train = strcmp (module, "vemo_train");
  options_at = 3;
  nout = 3;
  if (train)
    options_at = 6;
    nout = 2;
    if (numel (args) < 6 && any (cellfun (@isempty, args(3:end))))
      return;
    endif
  endif
  quiet = numel (args) >= 2;
  if (numel (args) >= options_at)
    o = args{options_at};
    quiet = isstruct (o) && isscalar (o) && ! any (strcmpi (fieldnames (o), "quiet"));
    if (quiet)
      o.Quiet = true;
      args{options_at} = o;
    endif
  elseif (quiet)
    args(end+1:options_at-1) = {[]};
    args{options_at} = struct ("Quiet", true);
  endif
  r = cell (1, nout);
  text = evalc ("[r{:}] = feval (module, args{:});");
  where = [where " (quiet)"];
  if (! quiet)
    if (! strcmp (text, expected) || ! all (cellfun (@is_zero_result, r)))
      failures{end+1} = sprintf ("%s: without quiet mode, printed \"%s\"", where, undo_string_escapes (text));
    endif
    return;
  endif
  info = r{end};
  if (! isempty (text))
    failures{end+1} = sprintf ("%s: printed \"%s\"", where, undo_string_escapes (text));
  elseif (! (isstruct (info) && all (isfield (info, {"status", "message", "identifier"}))))
    failures{end+1} = sprintf ("%s: the report is %s", where, class (info));
  elseif (strcmp (outcome, "weights 1/N"))
    if (! (isequal (r{1}, vemo_train (args{1:4})) && strcmp (info.status, "short_steps") ...
           && strcmp (info.message, expected(10:end-1)) && strcmp (info.identifier, identifier)))
      failures{end+1} = sprintf ("%s: status %s, message \"%s\", identifier %s", where, info.status, ...
                                 info.message, info.identifier);
    endif
  elseif (! (all (cellfun (@is_zero_result, r(1:end-1))) && isequal (fieldnames (info).', {"status", "message", "identifier"}) ...
             && strcmp (info.status, "refused") && strcmp (info.message, expected(8:end-1)) ...
             && strcmp (info.identifier, identifier)))
    failures{end+1} = sprintf ("%s: status %s, message \"%s\", identifier %s", where, info.status, ...
                               info.message, info.identifier);
  endif
endfunction

## A call that sets no output: nothing printed in the command window,
## "Error: \n" written to the standard error stream (seen by the parent),
## and asking for the result is an Octave error.
function failures = check_no_output (module, args, where)
  failures = {};
  text = evalc ("feval (module, args{:});");
  if (! isempty (text))
    failures{end+1} = sprintf ("%s: printed \"%s\"", where, undo_string_escapes (text));
  endif
  try
    r = feval (module, args{:});
    failures{end+1} = sprintf ("%s: a result was set", where);
  catch
  end_try_catch
endfunction

## Runs row i in a child octave-cli and answers its failures, with a crash or
## a hang of the child among them.
function failures = check_in_child (build_dir, i, c)
  here = fileparts (mfilename ("fullpath"));
  support = fullfile (fileparts (here), "support");
  stmt = sprintf ("addpath ('%s', '%s'); test_refusals ('%s', %d);", here, support, build_dir, i);
  [status, out, err] = run_octave_child (build_dir, stmt);
  failures = {};
  expected_err = "";
  if (strcmp (c{5}, "none"))
    expected_err = "Error: \nError: \n";
  endif
  if (status != 0 || ! strcmp (out, "ok\n") || ! strcmp (err, expected_err))
    failures{end+1} = sprintf ("%s, %s (child): exit status %d, output \"%s\", errors \"%s\"", c{1:2}, ...
                               status, undo_string_escapes (out), undo_string_escapes (err));
  endif
endfunction

function ok = is_zero_result (x)
  ok = isa (x, "double") && isreal (x) && ! issparse (x) && isequal (size (x), [1 1]) && x == 0;
endfunction

## K with the entries (i, j) and (j, i) set to x.
function K = set_pair (K, i, j, x)
  K(i, j) = x;
  K(j, i) = x;
endfunction
