## test_newton_safeguard (build_dir)
##
## Problems on which Newton steps taken in full overshoot: the first
## 300 handwritten digits of data/, standardised pixels, under the linear
## kernel x*z' + 1 with the default lambda, and under the RBF kernel
## exp(-0.3/64 |x - z|^2) with lambda 1e-4.  The plain algorithm
## (tests/support/vemo_train_plain.m) raises the objective there with its second step;
## the module must not,
## its report must agree with the objective computed here, and its model
## must classify the training images at least as well as the gradient
## steps alone.  Also the training report of a small problem, and a lambda
## so large that the fixed gradient step would diverge.
function test_newton_safeguard (build_dir)
  addpath (build_dir);
  failures = {};

  [Xs, y] = digits (300);
  N = numel (y);
  sq = sum (Xs .^ 2, 2);
  linear = Xs * Xs.' + 1;
  rbf = exp (-0.3 / 64 * max (sq + sq.' - 2 * (Xs * Xs.'), 0));
  cases = {
    "digits, linear kernel, lambda 0.01", linear, 0.01
    "digits, RBF kernel, lambda 1e-4", rbf, 1e-4
  };
  for i = 1:rows (cases)
    [what, K, lambda] = cases{i, :};
    w = ones (N, 1) / N;
    plain = arrayfun (@(s) training_objective (K, y, lambda, w, vemo_train_plain (K, y, lambda, s, w)), 1:2);
    if (! (plain(2) > plain(1)))
      failures{end+1} = sprintf ("%s: the fixture no longer overshoots (plain objective %s)", ...
                                 what, mat2str (plain, 4));
    endif
    start = vemo_train (K, y, lambda, 0);
    for steps = [3 10]
      [alpha, info] = vemo_train (K, y, lambda, steps);
      L = info.objective;
      if (any (diff (L) > 0))
        failures{end+1} = sprintf ("%s, %d steps: objective rises: %s", what, steps, mat2str (L, 6));
      endif
      here = training_objective (K, y, lambda, w, alpha);
      if (! (abs (here - L(end)) <= 1e-10 * abs (here)))
        failures{end+1} = sprintf ("%s, %d steps: reported objective %.15g, computed here %.15g", ...
                                   what, steps, L(end), here);
      endif
      if (accuracy (K, y, alpha) < accuracy (K, y, start))
        failures{end+1} = sprintf ("%s, %d steps: training accuracy %.3f below the gradient steps' %.3f", ...
                                   what, steps, accuracy (K, y, alpha), accuracy (K, y, start));
      endif
      if (! isequal (alpha, vemo_train (K, y, lambda, steps)))
        failures{end+1} = sprintf ("%s, %d steps: one output gives other coefficients", what, steps);
      endif
    endfor
  endfor

  ## The report of a small, well-conditioned problem.
  [K, y] = vemo_test_problem (12, 2, "rbf", 0.3);
  [alpha, info] = vemo_train (K, y, 0.01, 3);
  fields = {"objective", "cg_passes", "cg_capped", "halvings", "status", "gap", "iterations", ...
            "products", "method", "kernels", "message", "identifier", "continuation"};
  if (! (isstruct (info) && isequal (fieldnames (info).', fields)))
    failures{end+1} = ["info is not a struct with the fields " strjoin(fields, ", ")];
  else
    w = ones (12, 1) / 12;
    expected_L = arrayfun (@(s) training_objective (K, y, 0.01, w, vemo_train_plain (K, y, 0.01, s, w)), 0:3);
    passes = info.cg_passes;
    ok_objective = isequal (size (info.objective), [1 4]) && max (abs (info.objective - expected_L)) <= 1e-12;
    ok_passes = isequal (size (passes), [1 3]) && all (passes >= 1 & passes < 500 & passes == fix (passes));
    checks = {
      "objective", ok_objective
      "cg_passes", ok_passes
      "cg_capped", isequal(info.cg_capped, [0 0 0])
      "halvings", isequal(info.halvings, [0 0 0])
      "status", strcmp(info.status, "short_steps")
    };
    for k = 1:rows (checks)
      if (! checks{k, 2})
        failures{end+1} = sprintf ("small problem: info.%s is %s", checks{k, 1}, disp_text (info.(checks{k, 1})));
      endif
    endfor
    if (! isequal (alpha, vemo_train (K, y, 0.01, 3)))
      failures{end+1} = "small problem: one output gives other coefficients";
    endif
  endif
  [~, info] = vemo_train (K, y, 0.01, 0);
  if (! (numel (info.objective) == 1 && isempty (info.cg_passes) && strcmp (info.status, "short_steps")))
    failures{end+1} = "no Newton step: the report is not one objective and the status short_steps";
  endif
  [~, info] = vemo_train (K, y, 0.01, 3, ones (1, 12), struct (), 7);
  if (! isstruct (info))
    failures{end+1} = "seven inputs: no report";
  endif

  ## A refusal answers the 1x1 zero in both outputs.
  [a, info] = vemo_train (K, y, -1);
  if (! (isequal (a, 0) && isequal (info, 0)))
    failures{end+1} = "a refusal with two outputs does not answer the 1x1 zero twice";
  endif

  ## lambda large enough that eta * max Q(c, c) >= 2: the fixed gradient
  ## step would diverge; the module's must not.
  [K, y] = vemo_test_problem (60, 3, "rbf", 0.3);
  for lambda = [200 1e4 1e8]
    [alpha, info] = vemo_train (K, y, lambda, 3);
    w = ones (60, 1) / 60;
    L0 = training_objective (K, y, lambda, w, zeros (size (alpha)));
    if (! (all (isfinite (alpha(:))) && all (isfinite (info.objective)) && info.objective(1) <= L0))
      failures{end+1} = sprintf ("lambda %g: coefficients or objective not finite, or above log(C) (%s)", ...
                                 lambda, mat2str (info.objective, 4));
    endif
  endfor

  report (failures);
endfunction

## The first n images of data/digits.csv.gz, pixels standardised (constant
## pixels left at zero), and their classes 1..10.
function [Xs, y] = digits (n)
  ## Unpacked by gzip into a file of its own: Octave's gunzip unpacks
  ## beside the archive first, where another test reading it at the same
  ## time races it.
  here = fileparts (mfilename ("fullpath"));
  csv = [tempname() ".csv"];
  gz = fullfile (here, "..", "..", "data", "digits.csv.gz");
  if (system (sprintf ("gzip -dc '%s' > '%s'", gz, csv)) != 0)
    error ("test_newton_safeguard: cannot unpack %s", gz);
  endif
  raw = dlmread (csv, ",");
  delete (csv);
  X = raw(1:n, 1:64);
  y = raw(1:n, 65) + 1;
  s = std (X);
  s(s == 0) = 1;
  Xs = (X - mean (X)) ./ s;
endfunction

function a = accuracy (K, y, alpha)
  [~, c] = max (alpha * K, [], 1);
  a = mean (c(:) == y(:));
endfunction

function t = disp_text (x)
  t = strtrim (disp (x));
endfunction
