## test_predict (build_dir)
##
## vemo_predict in Octave: with the training Gram matrix it gives the
## probabilities of the coefficients vemo_train fitted, with new points the
## softmax of their scores (both computed here independently); zero
## coefficients give 1/C, extreme scores stay finite, the outputs have their
## shapes, and every refusal prints its message and returns 1x1 zeros.
function test_predict (build_dir)
  addpath (build_dir);
  failures = {};

  ## Training probabilities and new points.
  C = 3;
  [X, y] = points (15, C, 0);
  Xt = points (8, C, 1.3);
  K = rbf (X, X);
  Kt = rbf (X, Xt);
  alpha = vemo_train (K, y);
  cases = {"training Gram matrix", K; "new points", Kt};
  for i = 1:rows (cases)
    [what, kernel] = cases{i, :};
    [P, classes] = vemo_predict (alpha, kernel);
    expected = softmax (alpha * kernel);
    [~, expected_classes] = max (expected, [], 1);
    if (! isequal (size (P), size (expected)) || max (abs (P(:) - expected(:))) > 1e-12)
      failures{end+1} = sprintf ("%s: probabilities differ from softmax(alpha * Kt)", what);
    endif
    if (! isequal (classes, expected_classes))
      failures{end+1} = sprintf ("%s: classes %s, expected %s", what, ...
                                 mat2str (classes), mat2str (expected_classes));
    endif
  endfor
  [~, classes] = vemo_predict (alpha, K);
  if (! isequal (classes, y.'))
    failures{end+1} = "training points are not all put in their own class";
  endif

  ## Zero coefficients: 1/C everywhere, class 1 (the first of equals).
  for shape = {[1 3 2], [2 1 1], [5 4 6]}
    s = shape{1};
    [P, classes] = vemo_predict (zeros (s(1), s(2)), rand (s(2), s(3)));
    if (! isequal (size (P), [s(1) s(3)]) || max (abs (P(:) - 1 / s(1))) > 1e-15 ...
        || ! isequal (classes, ones (1, s(3))))
      failures{end+1} = sprintf ("zero alpha of %s: P %s, classes %s", mat2str (s), ...
                                 mat2str (P), mat2str (classes));
    endif
  endfor

  ## Scores of +-1000 (alpha * eye = alpha): no NaN, one-hot where one wins.
  scores = [1000 -1000 1000 -1000
            -1000 1000 1000 -1000
            0 -1000 -1000 -999];
  expected = [1 0 0.5 1 / (e + 2)
              0 1 0.5 1 / (e + 2)
              0 0 0 e / (e + 2)];
  [P, classes] = vemo_predict (scores, eye (4));
  if (any (isnan (P(:))) || max (abs (P(:) - expected(:))) > 1e-15)
    failures{end+1} = sprintf ("extreme scores: P %s", mat2str (P));
  endif
  if (! isequal (classes, [1 2 1 3]))
    failures{end+1} = sprintf ("extreme scores: classes %s", mat2str (classes));
  endif

  ## Shapes and types of the outputs.
  [P, classes] = vemo_predict (alpha, Kt);
  if (! (isa (P, "double") && isreal (P) && isequal (size (P), [C 8])))
    failures{end+1} = sprintf ("P is %s %s", class (P), mat2str (size (P)));
  endif
  if (! (isa (classes, "double") && isequal (size (classes), [1 8])))
    failures{end+1} = sprintf ("classes is %s %s", class (classes), mat2str (size (classes)));
  endif
  P1 = vemo_predict (alpha, Kt);
  if (! isequal (P1, P))
    failures{end+1} = "one output differs from the first of two";
  endif

  failures = [failures, refusals(alpha, Kt)];
  report (failures);
endfunction

## Every refusal: exact text, 1x1 zero in each requested output.
function failures = refusals (alpha, Kt)
  usage = ["Error: vemo_predict needs two inputs: P = vemo_predict(alpha, Kt), with alpha the " ...
           "C x N result of vemo_train and Kt the N x M kernel values.\n"];
  A = "Coefficient matrix alpha (input 1)";
  T = "Kernel values Kt (input 2)";
  real_double = @(what) ["Error: " what " must be a real, full (not sparse) double array.\n"];
  mismatch = @(r, c) sprintf (["Error: Kt (input 2) has %d rows but alpha (input 1) has %d " ...
                               "columns; Kt must be N x M, one row per training point of alpha.\n"], r, c);
  N = columns (alpha);
  ## description, inputs, exact text printed by the call
  refused = {
    "no inputs", {}, usage
    "alpha only", {alpha}, usage
    "single alpha", {single(alpha), Kt}, real_double(A)
    "int32 alpha", {int32(alpha), Kt}, real_double(A)
    "logical alpha", {true(size (alpha)), Kt}, real_double(A)
    "text as alpha", {"abc", Kt}, real_double(A)
    "cell as alpha", {{alpha}, Kt}, real_double(A)
    "struct as alpha", {struct("a", 1), Kt}, real_double(A)
    "complex alpha", {complex(alpha, alpha), Kt}, real_double(A)
    "sparse alpha", {sparse(alpha), Kt}, real_double(A)
    "3-D alpha", {ones(2, N, 2), Kt}, ["Error: " A " must be a 2-D matrix.\n"]
    "empty alpha", {zeros(0, N), Kt}, ["Error: " A " must not be empty.\n"]
    "single Kt", {alpha, single(Kt)}, real_double(T)
    "sparse Kt", {alpha, sparse(Kt)}, real_double(T)
    "complex Kt", {alpha, Kt * 1i}, real_double(T)
    "3-D Kt", {alpha, ones(N, 2, 2)}, ["Error: " T " must be a 2-D matrix.\n"]
    "empty Kt", {alpha, zeros(N, 0)}, ["Error: " T " must not be empty.\n"]
    "Kt with a row too few", {alpha, Kt(1:end-1, :)}, mismatch(N - 1, N)
    "Kt transposed", {alpha, Kt.'}, mismatch(columns (Kt), N)
  };
  failures = {};
  for i = 1:rows (refused)
    [what, args, expected] = refused{i, :};
    for nout = 1:2
      [text, r] = call_module (args, nout);
      if (! strcmp (text, expected))
        failures{end+1} = sprintf ("%s (%d outputs): printed \"%s\", expected \"%s\"", what, ...
                                   nout, undo_string_escapes (text), undo_string_escapes (expected));
      endif
      if (! all (cellfun (@is_zero_result, r)))
        failures{end+1} = sprintf ("%s (%d outputs): not 1x1 zero results", what, nout);
      endif
    endfor
  endfor
  [text, r] = call_module ({alpha, Kt}, 3);
  if (! strcmp (text, "Error: vemo_predict has at most two outputs, [P, classes]; 3 were requested.\n") ...
      || ! all (cellfun (@is_zero_result, r)))
    failures{end+1} = sprintf ("three outputs: printed \"%s\"", undo_string_escapes (text));
  endif
  text = call_module ({alpha, Kt}, 2);
  if (! isempty (text))
    failures{end+1} = sprintf ("a normal call printed \"%s\"", undo_string_escapes (text));
  endif
endfunction

## What the module printed and its nout results.
function [text, r] = call_module (args, nout)
  r = cell (1, nout);
  text = evalc ("[r{:}] = vemo_predict (args{:});");
endfunction

function ok = is_zero_result (x)
  ok = isa (x, "double") && isreal (x) && ! issparse (x) && isequal (size (x), [1 1]) && x == 0;
endfunction

function P = softmax (F)
  E = exp (F - max (F, [], 1));
  P = E ./ sum (E, 1);
endfunction

## count points in the plane, class c near angle 2*pi*c/C on a circle of
## radius 2, with a deterministic wobble set by phase.
function [X, y] = points (count, C, phase)
  j = (0:count-1).';
  y = mod (j, C) + 1;
  angle = 2 * pi * (y - 1) / C;
  X = [2 * cos(angle) + 0.4 * sin(7 * j + phase), 2 * sin(angle) + 0.4 * cos(5 * j + phase)];
endfunction

function K = rbf (A, B)
  D = sum (A .^ 2, 2) + sum (B .^ 2, 2).' - 2 * A * B.';
  K = exp (-0.5 * max (D, 0));
endfunction
