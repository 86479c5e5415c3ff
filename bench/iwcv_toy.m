## iwcv_toy (build_dir, seeds)
##
## The covariate-shift toy of iwcv_toy_problem (tests/support), one line
## per seed: the test accuracy of vemo_cv's model with the RBF kernel,
## unweighted, with the weights of vemo_weights, with those weights and
## 'Flatten' 'auto' (the gamma it chose), and with the true density ratio;
## the effective sample size of the estimated weights; the seconds of the
## weighted vemo_cv and of the one with 'Flatten' 'auto'. Then the means
## over the seeds, and the mean of 'auto' minus the better of the
## unweighted and weighted means.
##   octave-cli --eval "addpath('bench', 'tests/support'); iwcv_toy('build', 11:30)"
function iwcv_toy (build_dir, seeds)
  addpath (build_dir);
  warning ("off", "vemo:lowESS");
  warning ("off", "vemo:gridEdge");
  acc = zeros (numel (seeds), 4);
  secs = zeros (numel (seeds), 2);
  for i = 1:numel (seeds)
    [Xtr, ytr, Xte, yte, ratio] = iwcv_toy_problem (seeds(i));
    [w, ess] = vemo_weights (Xtr, Xte, "Verbose", 0);
    cv = @(varargin) vemo_cv (Xtr, ytr, "Kernel", "rbf", "Verbose", 0, varargin{:});
    score = @(best) 100 * mean (vemo_classify (best.model, Xte) == yte);
    acc(i, 1) = score (cv ());
    t = tic ();
    acc(i, 2) = score (cv ("Weights", w));
    secs(i, 1) = toc (t);
    t = tic ();
    auto = cv ("Weights", w, "Flatten", "auto");
    secs(i, 2) = toc (t);
    acc(i, 3) = score (auto);
    acc(i, 4) = score (cv ("Weights", ratio / sum (ratio)));
    printf ("seed %d unweighted %.2f weighted %.2f auto %.2f (gamma %.2f) true ratio %.2f ess %.1f seconds weighted %.1f auto %.1f\n", ...
            seeds(i), acc(i, 1), acc(i, 2), acc(i, 3), auto.flatten, acc(i, 4), ess, secs(i, :));
    fflush (stdout);
  endfor
  m = mean (acc, 1);
  printf ("mean unweighted %.2f weighted %.2f auto %.2f true ratio %.2f; auto - better %.2f; median time auto / weighted %.2f\n", ...
          m, m(3) - max (m(1:2)), median (secs(:, 2) ./ secs(:, 1)));
endfunction
