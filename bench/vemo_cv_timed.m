## vemo_cv_timed ("gram", N, C)
## vemo_cv_timed ("defaults", N, C)
## vemo_cv_timed ("points", file, reps)
## vemo_cv_timed ("flatten", N, C, flatten)
##
## One timed vemo_cv, for the comparisons of bench/run.sh that need another
## vemo_cv than this tree's (the baseline's .m files and modules ahead on
## the path) or another program on the same problem.  Prints one line:
## "vemo_cv <seconds> lambda <chosen> sigma <chosen> error <CV error>".
##
## "gram": the benchmarks' Gram matrix of N points and C classes
## (tests/support/gram_problem.m), the grid, folds and seed of vemo_cv's
## defaults at b1fe0ac given explicitly (lambda 10^-6 .. 10, 5 folds,
## seed 1), so that every version searches the same grid on the same folds.
##
## "defaults": the same Gram matrix with each version's own defaults, its
## grids included (this tree's extended where their end is chosen).
##
## "flatten": the "gram" call with importance weights (lognormal, seed 2,
## effective sample size about half of N), with 'Flatten', 'auto' when
## flatten is true; the line names the flattening chosen instead of sigma.
##
## "points": the points, widths and lambdas of bench/cv_problem.py's file,
## already standardised, the 5 widths x 8 lambda searched over 5 folds; the
## median of reps runs.
function vemo_cv_timed (mode, varargin)
  switch (mode)
    case "gram"
      [N, C] = varargin{:};
      [K, labels] = gram_problem (N, C);
      args = {K, labels, "Lambda", 10 .^ (-6:1), "Folds", 5, "Seed", 1, "Verbose", 0};
      reps = 1;
      small = {K(1:30, 1:30), labels(1:30), "Lambda", 1, "Verbose", 0};
    case "defaults"
      [N, C] = varargin{:};
      [K, labels] = gram_problem (N, C);
      args = {K, labels, "Verbose", 0};
      reps = 1;
      small = {K(1:30, 1:30), labels(1:30), "Lambda", 1, "Verbose", 0};
    case "flatten"
      [N, C, flatten] = varargin{:};
      [K, labels] = gram_problem (N, C);
      randn ("state", 2);
      w = exp (0.8 * randn (N, 1));
      args = {K, labels, "Lambda", 10 .^ (-6:1), "Folds", 5, "Seed", 1, "Weights", w, "Verbose", 0};
      if (flatten)
        args = [args, {"Flatten", "auto"}];
      endif
      reps = 1;
      small = {K(1:30, 1:30), labels(1:30), "Lambda", 1, "Weights", w(1:30), "Flatten", "auto", "Verbose", 0};
    case "points"
      [file, reps] = varargin{:};
      [X, labels, widths, lambdas] = read_points (file);
      args = {X, labels, "Kernel", "rbf", "Sigma", widths, "Lambda", lambdas, "Folds", 5, ...
              "Standardize", false, "Verbose", 0};
      small = {X(1:30, :), labels(1:30), "Kernel", "rbf", "Sigma", 1, "Lambda", 1, "Verbose", 0};
    otherwise
      error ("vemo_cv_timed: unknown mode %s", mode);
  endswitch
  ## A choice at the end of a grid is no concern here.
  warning ("off", "vemo:gridEdge", "local");
  warning ("off", "vemo:lowESS", "local");
  ## Once untimed, so that the functions are read and parsed before.
  vemo_cv (small{:});
  times = zeros (1, reps);
  for r = 1:reps
    tic;
    best = vemo_cv (args{:});
    times(r) = toc;
  endfor
  if (strcmp (mode, "flatten"))
    printf ("vemo_cv %.3f lambda %g flatten %g error %.6f\n", median (times), best.lambda, ...
            best.flatten, best.error);
  else
    printf ("vemo_cv %.3f lambda %g sigma %g error %.6f\n", median (times), best.lambda, ...
            best.sigma, best.error);
  endif
endfunction

function [X, labels, widths, lambdas] = read_points (file)
  f = fopen (file, "r");
  size_line = fgetl (f);
  widths = str2num (fgetl (f));
  lambdas = str2num (fgetl (f));
  fclose (f);
  rows = dlmread (file, " ", 3, 0);
  labels = rows(:, 1);
  X = rows(:, 2:end);
endfunction
