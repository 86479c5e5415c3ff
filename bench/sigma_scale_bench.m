## sigma_scale_bench (source_dir)
##
## Run from the build tree's top folder (where the modules and the .m
## functions are) with this folder on the path.
##
## Where a given RBF width makes the Gram matrix of the training points
## nearly the identity or nearly constant, against the held-out accuracy
## and log-loss it leaves: the measurements behind vemo_fit's warning
## vemo:sigmaScale.  Five tasks (two moons in 2-D, three Gaussian classes in
## 10-D, two classes in 30 correlated features of very different ranges,
## three classes in 4-D, and the optical digits of data/ in 64-D), each
## split into training and test points; the points are standardised by
## the training statistics, as vemo_fit does, and the widths are factors of
## the training points' median distance.  For each width: the median over
## the training points of the largest off-diagonal entry of their row of K
## ("nearest"), 1 minus the median off-diagonal entry ("1 - median"), the
## test accuracy at the default lambda 0.01 and the best over lambda
## 1e-6, 1e-4, 1e-2, 1, the test log-loss at lambda 0.01 as a share of
## log(C) (guessing 1/C), and whether vemo_fit warns vemo:sigmaScale.
function sigma_scale_bench (source_dir)
  addpath (fullfile (source_dir, "examples"));
  tasks = sigma_tasks (fullfile (source_dir, "data", "digits.csv.gz"));
  factors = 2 .^ (-6:8);
  lambdas = [1e-6 1e-4 1e-2 1];
  for t = 1:numel (tasks)
    T = tasks{t};
    center = mean (T.Xtr);
    scale = std (T.Xtr);
    scale(scale == 0) = 1;
    Z = (T.Xtr - center) ./ scale;
    Zt = (T.Xte - center) ./ scale;
    [~, m] = vemo_kernel (Z);
    C = numel (unique (T.ytr));
    majority = max (sum (T.yte == unique (T.ytr)')) / numel (T.yte);
    printf ("%s: %d training and %d test points, %d features, %d classes; median distance %.4g, majority share %.4f\n", ...
            T.name, rows (Z), rows (Zt), columns (Z), C, m, majority);
    printf ("  %8s %10s %10s %9s %9s %9s %6s\n", "factor", "nearest", "1 - median", ...
            "acc 0.01", "acc best", "loss/lnC", "warns");
    for f = factors
      K = vemo_kernel (Z, [], "rbf", f * m);
      Kt = vemo_kernel (Z, Zt, "rbf", f * m);
      off = ! eye (rows (K));
      nearest = median (max (K - 2 * eye (rows (K)), [], 2));
      spread = 1 - median (K(off));
      accuracy = zeros (size (lambdas));
      loss = 0;
      for j = 1:numel (lambdas)
        model = vemo_fit (K, T.ytr, "Lambda", lambdas(j));
        [labels, P] = vemo_classify (model, Kt);
        accuracy(j) = mean (labels == T.yte);
        if (lambdas(j) == 1e-2)
          [~, truth] = ismember (T.yte, model.classes);
          loss = -mean (log (max (P(sub2ind (size (P), (1:rows (P))', truth)), realmin))) / log (C);
        endif
      endfor
      printf ("  %8.4g %10.3g %10.3g %9.4f %9.4f %9.4f %6s\n", f, nearest, spread, ...
              accuracy(lambdas == 1e-2), max (accuracy), loss, warns (T.Xtr, T.ytr, f * m));
    endfor
  endfor
endfunction

function answer = warns (X, y, sigma)
  ## Whether vemo_fit warns vemo:sigmaScale for this width (the warning
  ## comes before the training, which the error then skips).
  answer = "no";
  state = warning ("query", "vemo:sigmaScale");
  warning ("error", "vemo:sigmaScale");
  try
    vemo_fit (X, y, "Kernel", "rbf", "Sigma", sigma);
  catch e
    if (strcmp (e.identifier, "vemo:sigmaScale"))
      answer = "yes";
    endif
  end_try_catch
  warning (state.state, "vemo:sigmaScale");
endfunction

function tasks = sigma_tasks (digits_file)
  randn ("seed", 7);
  rand ("seed", 7);
  tasks = {};
  ## Two moons, 2-D.
  n = 300;
  t = pi * rand (2 * n, 1);
  y = 1 + (rand (2 * n, 1) > 0.5);
  X = [cos(t), sin(t)];
  X(y == 2, :) = [1 - cos(t(y == 2)), 0.5 - sin(t(y == 2))];
  X += 0.15 * randn (2 * n, 2);
  tasks{end+1} = split_task ("two moons", X, y, n);
  ## Three Gaussian classes in 10-D.
  n = 400;
  mu = 1.2 * randn (3, 10);
  y = 1 + mod ((0:2 * n - 1)', 3);
  tasks{end+1} = split_task ("Gaussian classes, 10-D", mu(y, :) + randn (2 * n, 10), y, n);
  ## Two classes in 30 correlated features of ranges from 0.1 to 1000.
  n = 285;
  F = randn (2 * n, 3);
  X = (F * (randn (3, 30) .* [10; 3; 1]) + 0.5 * randn (2 * n, 30)) .* (10 .^ linspace (-1, 3, 30));
  y = 1 + (F * [1.5; -1; 0.5] + 0.5 + 0.3 * randn (2 * n, 1) > 0);
  tasks{end+1} = split_task ("30 correlated features", X, y, n);
  ## Three classes in 4-D, 75 training points.
  n = 75;
  mu = [5 3.4 1.5 0.25; 5.9 2.8 4.3 1.3; 6.6 3 5.5 2];
  sd = [0.35 0.38 0.17 0.1; 0.5 0.3 0.47 0.2; 0.6 0.3 0.55 0.27];
  y = 1 + mod ((0:2 * n - 1)', 3);
  tasks{end+1} = split_task ("three classes, 4-D", mu(y, :) + sd(y, :) .* randn (2 * n, 4), y, n);
  ## The optical digits, every third image for training, the next for test.
  raw = read_digits (digits_file);
  tr = 1:3:rows (raw);
  te = 2:3:rows (raw);
  tasks{end+1} = struct ("name", "optical digits, 64-D", "Xtr", raw(tr, 1:64), "ytr", raw(tr, 65), ...
                         "Xte", raw(te, 1:64), "yte", raw(te, 65));
endfunction

function T = split_task (name, X, y, n)
  T = struct ("name", name, "Xtr", X(1:n, :), "ytr", y(1:n), "Xte", X(n+1:end, :), "yte", y(n+1:end));
endfunction
