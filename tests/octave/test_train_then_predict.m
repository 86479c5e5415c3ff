## test_train_then_predict (build_dir)
##
## vemo_predict on the coefficients of vemo_train, in the real host: the
## probabilities are the column-wise softmax of alpha * Kt computed here,
## the classes their most probable rows, scores far beyond exp's range stay
## finite, and a refusal answers the 1x1 zero in both outputs.
function test_train_then_predict (build_dir)
  addpath (build_dir);
  failures = {};
  [K, y] = vemo_test_problem (15, 3, "rbf", 0.3);
  alpha = vemo_train (K, y);

  ## New points: the training points themselves and a few kernel columns
  ## made up of the training ones.
  cases = {
    "the training Gram matrix as Kt", alpha, K
    "other points", alpha, [K(:, 2:3) * 0.5, K(:, [5 9 11]) .^ 2]
    "one new point", alpha, K(:, 7)
    "scores of order 1e4", 1e3 * alpha, K
  };
  for i = 1:rows (cases)
    [what, a, Kt] = cases{i, :};
    [P, classes] = vemo_predict (a, Kt);
    F = a * Kt;
    E = exp (F - max (F, [], 1));
    expected = E ./ sum (E, 1);
    [~, expected_classes] = max (expected, [], 1);
    if (! isequal (size (P), size (F)) || ! all (isfinite (P(:))))
      failures{end+1} = sprintf ("%s: P is %s with non-finite entries or of the wrong size", ...
                                 what, mat2str (size (P)));
    elseif (max (abs (P(:) - expected(:))) > 1e-12)
      failures{end+1} = sprintf ("%s: P differs from the softmax by %g", what, ...
                                 max (abs (P(:) - expected(:))));
    endif
    if (! isequal (classes, expected_classes))
      failures{end+1} = sprintf ("%s: classes %s, expected %s", what, mat2str (classes), ...
                                 mat2str (expected_classes));
    endif
  endfor

  ## The training points are classified as trained (the problem is separable
  ## with this narrow kernel).
  [~, classes] = vemo_predict (alpha, K);
  if (! isequal (classes(:), y))
    failures{end+1} = "training points are not given their own classes";
  endif

  ## Kt with the wrong number of rows.
  P = classes = [];
  text = evalc ("[P, classes] = vemo_predict (alpha, K(1:14, :));");
  if (! strncmp (text, "Error: ", 7) || ! isequal (P, 0) || ! isequal (classes, 0))
    failures{end+1} = sprintf ("mismatched Kt: printed \"%s\", results %s and %s", ...
                               strtrim (text), mat2str (P), mat2str (classes));
  endif

  report (failures);
endfunction
