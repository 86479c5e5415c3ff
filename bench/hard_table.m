## hard_table (source_dir, quick)
##
## The converging method's hard problems, to Tolerance 1e-6 with the
## module's caps (MaxIterations 100, 500 solver passes), trained by this
## build's vemo_train and by the baseline's (vemo_train_before, copied by
## bench/run.sh): seconds, products with K, iterations, gap/J and status of
## each, and the ratio of their seconds.
##   - C = 30 and C = 100 classes on 1000 points in the plane (one centre
##     per class on a circle of radius 1.5, uniform noise of width 1, the
##     Gaussian kernel exp(-|x - z|^2 / 2)), lambda = 1e-8;
##   - linear kernels X X' + 1 of rank 3 and 6 (points of 2 and 5
##     uniform coordinates in [-2, 2], the first shifted by 1.5 per class),
##     C = 10, N = 2000, lambda = 1e-8;
##   - the digits split of examples/digits_demo.m with its linear kernel on
##     standardised pixels, lambda = 1e-6 and 1e-8;
##   - three classes cut by a parabola and a line in 400 Gaussian points
##     (randn state 1), the Gaussian kernel of width 6, lambda = 1e-8 and
##     1e-10: K is exhausted by 30 landmarks to 1e-10 of its diagonal.
## With quick true the planar problems have 300 points and the linear ones
## 500. Run from the build tree's top folder, with bench/ on the path.
function hard_table (source_dir, quick = false)
  n_rbf = 1000;
  n_lin = 2000;
  if (quick)
    n_rbf = 300;
    n_lin = 500;
  endif
  table = {};
  for C = [30 100]
    [K, y] = planar (n_rbf, C);
    table(end+1, :) = {sprintf("rbf 2-D C=%d", C), K, y, 1e-8};
  endfor
  for d = [2 5]
    [K, y] = low_rank (n_lin, 10, d);
    table(end+1, :) = {sprintf("rank-%d linear", d + 1), K, y, 1e-8};
  endfor
  K = digits_linear (source_dir);
  [K, y] = deal (K{:});
  for lambda = [1e-6 1e-8]
    table(end+1, :) = {"digits linear", K, y, lambda};
  endfor
  [K, y] = parabola_problem ();
  for lambda = [1e-8 1e-10]
    table(end+1, :) = {"gauss sigma 6", K, y, lambda};
  endfor

  printf ("%-16s %5s %3s %7s | %8s %6s %4s %9s %-13s | %8s %6s %4s %9s %-13s | %6s\n", ...
          "problem", "N", "C", "lambda", "now s", "K-prod", "iter", "gap/J", "status", ...
          "base s", "K-prod", "iter", "gap/J", "status", "ratio");
  opts = struct ("Method", "converge", "Tolerance", 1e-6, "Quiet", true);
  for i = 1:rows (table)
    [what, K, y, lambda] = table{i, :};
    [now_s, now_i] = timed (@vemo_train, K, y, lambda, opts);
    [base_s, base_i] = timed (@vemo_train_before, K, y, lambda, opts);
    printf ("%-16s %5d %3d %7.0e | %8.2f %6d %4d %9.2e %-13s | %8.2f %6d %4d %9.2e %-13s | %6.3f\n", ...
            what, numel (y), max (y), lambda, now_s, now_i.products, now_i.iterations, ...
            now_i.gap / now_i.objective(end), now_i.status, base_s, base_i.products, ...
            base_i.iterations, base_i.gap / base_i.objective(end), base_i.status, now_s / base_s);
    fflush (stdout);
  endfor
endfunction

function [s, info] = timed (train, K, y, lambda, opts)
  t0 = tic ();
  [~, info] = train (K, y, lambda, [], [], opts);
  s = toc (t0);
endfunction

function [K, y] = planar (N, C)
  rand ("state", 5);
  y = mod ((0:N - 1)', C) + 1;
  angle = 2 * pi * y / C;
  X = [1.5 * cos(angle), 1.5 * sin(angle)] + rand (N, 2) - 0.5;
  sq = sum (X .^ 2, 2);
  K = exp (-max (sq + sq' - 2 * (X * X'), 0) / 2);
  K = (K + K') / 2;
endfunction

function [K, y] = low_rank (N, C, d)
  rand ("state", 3);
  y = mod ((0:N - 1)', C) + 1;
  X = 4 * rand (N, d) - 2;
  X(:, 1) += 1.5 * (y - 2);
  K = X * X' + 1;
  K = (K + K') / 2;
endfunction

function K = digits_linear (source_dir)
  [X, labels, test] = digits_split (source_dir);
  X = X(! test, :);
  s = std (X);
  s(s == 0) = 1;
  Z = (X - mean (X)) ./ s;
  G = Z * Z' + 1;
  K = {(G + G') / 2, labels(! test)};
endfunction
