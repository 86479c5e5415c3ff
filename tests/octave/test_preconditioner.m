## test_preconditioner (build_dir)
##
## The converging method's landmark preconditioner where the landmarks
## exhaust K and lambda is tiny: three classes cut by a parabola and a
## line in 400 Gaussian points, under the Gaussian kernel of width 6, at
## lambda 1e-8 and 1e-10.  The landmarks see K but for 1e-10 of its
## diagonal, and the regulariser is smaller still: the part of the
## residual outside their span must be corrected (its scaled complement),
## or the solves stall short of the tolerance.  Each must certify
## (optimal, gap within 1e-6 of the objective) with the preconditioner in
## use, and in far fewer products than without it (K + 1e-9 I, which has
## landmarks too, is no reference: the bound here is the unpreconditioned
## count of the same problem, over 400).
function test_preconditioner (build_dir)
  addpath (build_dir);
  failures = {};
  [K, y] = parabola_problem ();
  for lambda = [1e-8 1e-10]
    [alpha, info] = vemo_train (K, y, lambda, [], [], struct ("Method", "converge", "MaxIterations", 100));
    what = sprintf ("sigma 6, lambda %g", lambda);
    if (! strcmp (info.status, "optimal"))
      failures{end+1} = sprintf ("%s: status %s (gap/J %g)", what, info.status, info.gap / info.objective(end));
    endif
    if (! (info.gap <= 1e-6 * info.objective(end)))
      failures{end+1} = sprintf ("%s: gap %g above the tolerance", what, info.gap);
    endif
    p = info.preconditioner;
    if (! (p.landmarks > 0 && p.landmarks < 60 && p.bytes > 0 && p.factorisations > 0))
      failures{end+1} = sprintf ("%s: landmarks %d, bytes %d, factorisations %d", what, p.landmarks, ...
                                 p.bytes, p.factorisations);
    endif
    if (! (info.products < 200))
      failures{end+1} = sprintf ("%s: %d products", what, info.products);
    endif
  endfor
  if (! isempty (failures))
    error ("test_preconditioner:\n  %s", strjoin (failures, "\n  "));
  endif
  printf ("test_preconditioner: all passed\n");
endfunction
