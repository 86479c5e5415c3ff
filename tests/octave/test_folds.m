## test_folds (build_dir)
##
## options.Folds: every fold of a cross-validation trained in one call
## against the same fold trained alone by the module on K(tr, tr) with the
## labels of its classes and the weights of its training points (scaled to
## the sum of all), and its held-out probabilities against vemo_predict on
## K(tr, te) (within what the two certificates allow), for a table of
## problems: two, three and ten classes, weights with zeros, folds of
## unequal size, a fold whose training part lacks a class, lambda from
## 1e-2 to 1e-8, a K that is not symmetric, a warm start; the shapes of
## the outputs; columns of weights against each column alone.
function test_folds (build_dir)
  addpath (build_dir);
  failures = {};
  tol = 1e-10;

  [K2, y2] = vemo_test_problem (40, 2, "rbf", 0.5);
  [K3, y3] = vemo_test_problem (45, 3, "rbf", 0.3);
  [K10, y10] = vemo_test_problem (60, 10, "rbf", 0.2);
  w2 = 0.5 + mod ((1:40)', 3);
  w2(2:5:end) = 0;
  w2 /= sum (w2);
  ## Every point of class 3 in fold 1.
  f3 = 2 + mod ((1:45)', 2);
  f3(y3 == 3) = 1;
  five = 1 + mod ((0:39)', 5);
  four = 1 + mod ((0:39)', 4);
  unequal = 1 + ((1:60)' > 10) + ((1:60)' > 30);
  Ka = K2 + 1e-9 * triu (ones (40), 1);
  cases = {
    ## description, K, labels, lambda, weights, folds
    "two classes, weights with zeros", K2, y2, 1e-2, w2, five
    "three classes, a fold without class 3", K3, y3, 1e-4, [], f3
    "ten classes, unequal folds, lambda 1e-8", K10, y10, 1e-8, [], unequal
    "K not symmetric, lambda 1e-6", Ka, y2, 1e-6, [], four
  };
  for i = 1:rows (cases)
    [what, K, y, lambda, w, folds] = cases{i, :};
    opts = struct ("Method", "converge", "Tolerance", tol, "Folds", folds);
    [a, info] = vemo_train (K, y, lambda, [], w, opts);
    F = max (folds);
    C = max (y);
    N = numel (y);
    if (! isequal (size (a), [C N F]) || ! isequal (size (info.heldout), [C N]) ...
        || ! iscellstr (info.status) || ! isequal (size (info.status), [1 F]) ...
        || ! isequal (size (info.objective), [1 F]) || ! isequal (size (info.gap), [1 F]) ...
        || ! isequal (size (info.iterations), [1 F]) || ! isequal (size (info.products), [1 F]))
      failures{end+1} = sprintf ("%s: alpha is %s, heldout %s", what, mat2str (size (a)), ...
                                 mat2str (size (info.heldout)));
      continue;
    endif
    Ks = (K + K') / 2;
    for f = 1:F
      tr = folds != f;
      te = folds == f;
      [present, ~, compact] = unique (y(tr));
      wf = [];
      if (! isempty (w))
        wf = w(tr) * (sum (w) / sum (w(tr)));
      endif
      [alone, ainfo] = vemo_train (Ks(tr, tr), compact, lambda, [], wf, ...
                                   struct ("Method", "converge", "Tolerance", tol));
      P = zeros (C, nnz (te));
      P(present, :) = vemo_predict (alone, Ks(tr, te));
      ## Both gaps bound the distance to the minimiser in each class row
      ## (q_c / 2 |alpha_c - alpha*_c|_K^2 <= gap), and so the change of a
      ## held-out score, sqrt (2 gap / q_c) sqrt (K(j, j)).
      q_min = lambda * min (accumarray (compact(:), 1)) / nnz (tr);
      slack = 2 * (sqrt (2 * info.gap(f) / q_min) + sqrt (2 * ainfo.gap / q_min)) ...
              * sqrt (max (diag (Ks)(te))) + 1e-12;
      if (! strcmp (info.status{f}, "optimal") ...
          || abs (info.objective(f) - ainfo.objective(end)) > 2 * tol * abs (ainfo.objective(end)) ...
          || max (max (abs (info.heldout(:, te) - P))) > slack ...
          || any (any (a(:, te, f))) || any (any (a(setdiff (1:C, present), :, f))))
        failures{end+1} = sprintf ("%s, fold %d: %s, objective %.12g alone %.12g, held-out differ by %g", ...
                                   what, f, info.status{f}, info.objective(f), ainfo.objective(end), ...
                                   max (max (abs (info.heldout(:, te) - P))));
      endif
    endfor
  endfor

  ## A warm start from the folds' models of a larger lambda: the same
  ## minima in fewer iterations.
  folds = 1 + mod ((0:44)', 3);
  opts = struct ("Method", "converge", "Tolerance", tol, "Folds", folds);
  [~, cold] = vemo_train (K3, y3, 1e-5, [], [], opts);
  opts.Start = vemo_train (K3, y3, 1e-3, [], [], opts);
  [~, warm] = vemo_train (K3, y3, 1e-5, [], [], opts);
  if (max (abs (warm.objective - cold.objective) ./ cold.objective) > 4 * tol ...
      || ! all (warm.iterations < cold.iterations))
    failures{end+1} = sprintf ("warm start: objectives %s against %s, iterations %s against %s", ...
                               mat2str (warm.objective), mat2str (cold.objective), ...
                               mat2str (warm.iterations), mat2str (cold.iterations));
  endif

  ## Columns of weights: problem (f, g) of the one call is fold f trained
  ## with column g, the same bit for bit as the call with that column
  ## alone (each problem's computation is its own, whatever the others of
  ## the stack do), warm started too; the per-fold fields G x F (row g for
  ## column g).
  W = [w2, ones(40, 1), sqrt(w2), w2 .* (mod ((1:40)', 3) != 0)];
  G = columns (W);
  opts = struct ("Method", "converge", "Tolerance", tol, "Folds", five);
  [a, info] = vemo_train (K2, y2, 1e-3, [], W, opts);
  opts.Start = a;
  [b, binfo] = vemo_train (K2, y2, 1e-4, [], W, opts);
  if (! isequal (size (a), [2 40 5 G]) || ! isequal (size (info.heldout), [2 40 G]) ...
      || ! isequal (size (info.status), [G 5]) || ! isequal (size (info.objective), [G 5]) ...
      || ! isequal (size (info.gap), [G 5]) || ! isequal (size (info.iterations), [G 5]) ...
      || ! isequal (size (info.products), [G 5]) || ! all (strcmp (info.status(:), "optimal")))
    failures{end+1} = sprintf ("columns of weights: alpha is %s, heldout %s, status %s", ...
                               mat2str (size (a)), mat2str (size (info.heldout)), mat2str (size (info.status)));
  else
    for g = 1:G
      one = struct ("Method", "converge", "Tolerance", tol, "Folds", five);
      [ag, ginfo] = vemo_train (K2, y2, 1e-3, [], W(:, g), one);
      one.Start = ag;
      [bg, bginfo] = vemo_train (K2, y2, 1e-4, [], W(:, g), one);
      if (! isequal (ag, a(:, :, :, g)) || ! isequal (ginfo.heldout, info.heldout(:, :, g)) ...
          || ! isequal (ginfo.objective, info.objective(g, :)) || ! isequal (ginfo.gap, info.gap(g, :)) ...
          || ! isequal (bg, b(:, :, :, g)) || ! isequal (bginfo.heldout, binfo.heldout(:, :, g)) ...
          || ! isequal (bginfo.iterations, binfo.iterations(g, :)) || ! isequal (bginfo.status, binfo.status(g, :)))
        failures{end+1} = sprintf ("columns of weights: column %d differs from its call alone", g);
      endif
    endfor
  endif
  report (failures);
endfunction
