## test_kernel (build_dir)
##
## vemo_kernel against a direct loop over the pairs of points, the width it
## answers (the median rule of X alone, the same with and without Z), zero
## new points, the Gram matrix of X exactly symmetric also when it is made
## in several column blocks, 'Standardize' as vemo_fit standardises raw
## points, and its refusals, scale refusals included.
function test_kernel (build_dir)
  addpath (build_dir);
  failures = {};
  X = [cos(1:17)', sin(2 * (1:17))', 0.1 * (1:17)'];
  Z = X(1:7, :) * 1.3 + 0.2;

  ## The width of the median rule: the median distance between distinct
  ## pairs of points of X.
  D = [];
  for r = 1:rows (X)
    for c = r + 1:rows (X)
      D(end+1) = norm (X(r, :) - X(c, :));
    endfor
  endfor
  s = median (D);

  ## Each row: what, X, Z, kind, the width given, the width answered, the
  ## kernel function.
  cases = {
    "rbf, X with itself", X, [], "rbf", 0.7, 0.7, @(x, z) exp (-sum ((x - z) .^ 2) / (2 * 0.7 ^ 2))
    "rbf, X against Z", X, Z, "rbf", 1.9, 1.9, @(x, z) exp (-sum ((x - z) .^ 2) / (2 * 1.9 ^ 2))
    "rbf, X with itself, median rule", X, [], "rbf", [], s, @(x, z) exp (-sum ((x - z) .^ 2) / (2 * s ^ 2))
    "rbf, X against Z, median rule of X", X, Z, "rbf", [], s, @(x, z) exp (-sum ((x - z) .^ 2) / (2 * s ^ 2))
    "linear, X with itself", X, [], "linear", [], [], @(x, z) x * z' + 1
    "linear, X against Z", X, Z, "linear", [], [], @(x, z) x * z' + 1
  };
  for i = 1:rows (cases)
    [what, A, B, kind, sigma, answered, k] = cases{i, :};
    [K, used] = vemo_kernel (A, B, kind, sigma);
    if (! isequal (used, answered) && ! (isscalar (used) && abs (used - answered) <= 1e-15 * answered))
      failures{end+1} = sprintf ("%s: width %s answered, expected %s", what, mat2str (used), ...
                                 mat2str (answered));
    endif
    if (isempty (B))
      B = A;
    endif
    expected = zeros (rows (A), rows (B));
    for r = 1:rows (A)
      for c = 1:rows (B)
        expected(r, c) = k (A(r, :), B(c, :));
      endfor
    endfor
    if (! isequal (size (K), size (expected)) || max (abs (K(:) - expected(:))) > 1e-14)
      failures{end+1} = sprintf ("%s: differs from the direct loop by %g", what, ...
                                 max (abs (K(:) - expected(:))));
    endif
  endfor

  ## The defaults are the RBF kernel and the median rule; without Z the
  ## Gram matrix of X.  Zero new points (Z of zero rows) give N x 0, with
  ## the width the Gram matrix has.
  [K, used] = vemo_kernel (X);
  if (! isequal (K, vemo_kernel (X, [], "rbf", used)) || abs (used - s) > 1e-15 * s)
    failures{end+1} = "vemo_kernel (X) is not the RBF Gram matrix of the median rule";
  endif
  for kind = {"rbf", "linear"}
    [K, used] = vemo_kernel (X, zeros (0, 3), kind{1});
    [~, gram] = vemo_kernel (X, [], kind{1});
    if (! isequal (size (K), [17 0]) || ! isequal (used, gram))
      failures{end+1} = sprintf ("%s, zero new points: a %s matrix and width %s, expected 17 x 0 and %s", ...
                                 kind{1}, mat2str (size (K)), mat2str (used), mat2str (gram));
    endif
  endfor
  ## Points far from 1 in scale that the arithmetic still serves: tiny
  ## points with a width of their own scale's opposite, all-zero points.
  K = vemo_kernel (X * 1e-160, [], "rbf", 1);
  if (! all (K(:) == 1))
    failures{end+1} = "points of size 1e-160 with width 1 do not give kernel values 1";
  endif
  [K, used] = vemo_kernel (zeros (4, 2));
  if (! all (K(:) == 1) || used != 1)
    failures{end+1} = "all-zero points do not give kernel values 1 with width 1";
  endif

  ## Symmetry bit for bit, and the diagonal, with the matrix made in several
  ## column blocks (about a million entries a block) and with a single input.
  Y = [sin((1:1500)' * [1 0.3 0.7]), cos((1:1500)' * 0.01)] * 3;
  for kind = {"rbf", "linear"}
    K = vemo_kernel (Y, [], kind{1}, 2);
    if (! isequal (K, K'))
      failures{end+1} = sprintf ("%s Gram matrix of 1500 points is not exactly symmetric", kind{1});
    endif
    sq = sum (Y .^ 2, 2);
    if (strcmp (kind{1}, "rbf"))
      expected = exp (-max (sq + sq' - 2 * (Y * Y'), 0) / 8);
    else
      expected = Y * Y' + 1;
    endif
    if (max (abs (K(:) - expected(:))) > 1e-12 * max (abs (expected(:))))
      failures{end+1} = sprintf ("%s Gram matrix of 1500 points differs from the one-liner by %g", ...
                                 kind{1}, max (abs (K(:) - expected(:))));
    endif
  endfor
  K = vemo_kernel (Y, Y, "rbf", 2);
  if (! isequal (K, K') || ! all (diag (K) == 1))
    failures{end+1} = "vemo_kernel (Y, Y): not exactly symmetric with ones on the diagonal";
  endif
  if (! isequal (vemo_kernel (single (X), [], "rbf", 1), vemo_kernel (double (single (X)), [], "rbf", 1)))
    failures{end+1} = "single points are not taken as their double values";
  endif

  ## 'Standardize' true: X and Z mapped by X's statistics, the median rule
  ## run on the standardised X: the Gram matrix, the width and the kernel
  ## values of new points that vemo_fit's raw model has, bit for bit, for
  ## features of very different ranges.  The option may take the place of
  ## the kind or the width; false is the plain call.
  randn ("state", 5);
  W = randn (30, 3) .* [1 100 1e4] + [0 50 -3e4];
  Wn = randn (6, 3) .* [1 100 1e4];
  model = vemo_fit (W, 1 + (W(:, 1) > 0), "Kernel", "rbf");
  Zn = (Wn - model.center) ./ model.scale;
  [~, raw_width] = vemo_kernel (W);
  here = fileparts (mfilename ("fullpath"));
  addpath (fullfile (here, "standin_types"));  # MATLAB's string, stood in for
  standardized = {
    "Gram, median rule", {W, [], "rbf", [], "Standardize", true}, vemo_kernel(model.points, [], "rbf", model.sigma), model.sigma
    "Gram, option for the width", {W, [], "rbf", "standardize", 1}, vemo_kernel(model.points, [], "rbf", model.sigma), model.sigma
    "Gram, option for the kind", {W, W, string("Standardize"), true}, vemo_kernel(model.points, [], "rbf", model.sigma), model.sigma
    "new points, median rule of X", {W, Wn, "rbf", [], "Standardize", true}, vemo_kernel(model.points, Zn, "rbf", model.sigma), model.sigma
    "new points, width 0.5", {W, Wn, "rbf", 0.5, "Standardize", true}, vemo_kernel(model.points, Zn, "rbf", 0.5), 0.5
    "new points, linear", {W, Wn, "linear", [], "Standardize", true}, vemo_kernel(model.points, Zn, "linear"), []
    "false", {W, Wn, "rbf", [], "Standardize", false}, vemo_kernel(W, Wn), raw_width
  };
  for i = 1:rows (standardized)
    [what, args, expected, width] = standardized{i, :};
    [K, used] = vemo_kernel (args{:});
    if (! isequal (K, expected) || ! isequal (used, width))
      failures{end+1} = sprintf ("Standardize, %s: not the kernel values (or width %s) of the standardised points", ...
                                 what, mat2str (used));
    endif
  endfor
  rmpath (fullfile (here, "standin_types"));
  if (! (raw_width > 100 * model.sigma))
    failures{end+1} = sprintf ("Standardize: the raw width %g is not of another scale than %g", raw_width, model.sigma);
  endif

  refusals = {
    "Standardize 2", {X, [], "rbf", 1, "Standardize", 2}, "vemo:badOption"
    "Standardize a text", {X, [], "rbf", 1, "Standardize", "yes"}, "vemo:badOption"
    "an unknown option", {X, [], "rbf", 1, "Scale", true}, "vemo:badOption"
    "an option without its value", {X, [], "rbf", 1, "Standardize"}, "vemo:badOption"
    "no points", {}, "vemo:badInput"
    "complex X", {X * 1i}, "vemo:badInput"
    "NaN in X", {[X; NaN, 1, 1]}, "vemo:badInput"
    "cell X", {{1, 2}}, "vemo:badInput"
    "columns of Z", {X, Z(:, 1:2)}, "vemo:badInput"
    "Inf in Z", {X, [Z; Inf, 0, 0]}, "vemo:badInput"
    "unknown kind", {X, [], "poly"}, "vemo:badKind"
    "kind not text", {X, [], 3}, "vemo:badKind"
    "sigma 0", {X, [], "rbf", 0}, "vemo:badSigma"
    "negative sigma", {X, [], "rbf", -1}, "vemo:badSigma"
    "sigma a vector", {X, [], "rbf", [1 2]}, "vemo:badSigma"
    "sigma NaN", {X, [], "rbf", NaN}, "vemo:badSigma"
    "Z an empty text", {X, ""}, "vemo:badInput"
    "zero new points of another dimension", {X, zeros(0, 2)}, "vemo:badInput"
    "median rule on one point", {X(1, :)}, "vemo:tooFewPoints"
    "median rule on one point, with Z", {X(1, :), Z}, "vemo:tooFewPoints"
    "rbf, points of size 1e160", {X * 1e160}, "vemo:badScale"
    "rbf, new points of size 1e160", {X, Z * 1e160, "rbf", 1}, "vemo:badScale"
    "linear, points of size 1e160", {X * 1e160, [], "linear"}, "vemo:badScale"
    "median rule, points of size 1e-160", {X * 1e-160}, "vemo:badScale"
    "sigma 1e-150", {X, [], "rbf", 1e-150}, "vemo:badScale"
  };
  failures = [failures, refusal_failures("vemo_kernel", @vemo_kernel, refusals)];
  ## A scale refusal names the power of 10 that brings the points near 1.
  scaled = {{X * 1e160}, "divide them by 1e161"; {X * 1e-160}, "multiply them by 1e160"};
  for i = 1:rows (scaled)
    try
      vemo_kernel (scaled{i, 1}{:});
    catch e
      if (isempty (strfind (e.message, scaled{i, 2})))
        failures{end+1} = sprintf ("scale refusal without \"%s\": %s", scaled{i, 2}, e.message);
      endif
    end_try_catch
  endfor
  report (failures);
endfunction
