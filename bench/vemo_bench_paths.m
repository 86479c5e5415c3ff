## vemo_bench_paths (sizes, classes, reps, modules)
##
## Converging trainings (Method 'converge', lambda 0.01, the module's other
## settings) on the RBF problems of tests/support/gram_problem.m, N in
## sizes, C in classes, with each module named in the cell modules (the
## modules on the path under those names: bench/run.sh puts this build's
## vemo_train, the copy forced onto BLIS's zen kernels as vemo_train_zen
## and the baseline's as vemo_train_before beside it). The modules take
## turns within each of reps rounds; prints median times, the ratio of
## each module's time to the first's (median over the rounds of each
## round's ratio) and the largest difference of its coefficients from the
## first's.
function vemo_bench_paths (sizes, classes, reps, modules)
  printf ("%6s %4s", "N", "C");
  for m = 1:numel (modules)
    printf (" | %-18s %7s", [modules{m} " s"], "/first");
  endfor
  printf (" | %9s\n", "max|diff|");
  opts = struct ("Method", "converge");
  for N = sizes
    for C = classes
      [K, labels] = gram_problem (N, C);
      t = zeros (numel (modules), reps);
      a = cell (1, numel (modules));
      for r = 1:reps
        for m = 1:numel (modules)
          tic; a{m} = feval (modules{m}, K, labels, 0.01, [], [], opts); t(m, r) = toc;
        endfor
      endfor
      printf ("%6d %4d", N, C);
      worst = 0;
      for m = 1:numel (modules)
        printf (" | %18.4f %7.3f", median (t(m, :)), median (t(m, :) ./ t(1, :)));
        worst = max (worst, max (abs (a{m}(:) - a{1}(:))));
      endfor
      printf (" | %9.2e\n", worst);
      fflush (stdout);
    endfor
  endfor
endfunction
