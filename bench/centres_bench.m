## centres_bench (build_dir)
##
## The models on centres on the problem of centres_problem (20 features, 5
## balanced classes), RBF kernel, at the module's default tolerance; each
## row one line:
##   accuracy  N = 20000 (5000 test points), lambda 1e-5, sigma half the
##             median distance of the standardised points: the exact model
##             and m = 2000 centres (vemo_fit), test accuracy and seconds
##             of each;
##   scale     N = 200000, m = 2000, C = 5, lambda 1e-4, sigma the median
##             distance: seconds, status, iterations,
##             products and the peak resident size beyond the size before
##             the call (GiB), with K_mn stored and in blocks;
##   peer      N = 200000, the same centres: scikit-learn's
##             LogisticRegression on Phi = K_nm K_mm^(-1/2)
##             (bench/centres_peer.py, /usr/bin/python3), its seconds with
##             Phi's, its objective against vemo's;
##   scale     N = 1000000, m = 2000 (blocks: K_mn would take 16 GB), only
##             with the environment variable SCALE=1.
## Run by bench/run.sh with the build directory; alone:
##   octave-cli --eval "addpath('bench'); centres_bench('build')"
function centres_bench (build_dir)
  addpath (build_dir);
  m = 2000;
  warning ("off", "vemo:notOptimal");

  ## Accuracy against the exact model.
  [X, y] = centres_problem (25000, 1);
  train = 1:20000;
  test = 20001:25000;
  lambda = 1e-5;
  sigma = median_width ((X(train, :) - mean (X(train, :))) ./ std (X(train, :))) / 2;
  t = tic;
  exact = vemo_fit (X(train, :), y(train), "Kernel", "rbf", "Lambda", lambda, "Sigma", sigma, ...
                    "Centers", 0);
  t_exact = toc (t);
  t = tic;
  model = vemo_fit (X(train, :), y(train), "Kernel", "rbf", "Lambda", lambda, "Sigma", sigma, ...
                    "Centers", m);
  t_centres = toc (t);
  a_exact = mean (vemo_classify (exact, X(test, :)) == y(test));
  a_centres = mean (vemo_classify (model, X(test, :)) == y(test));
  printf ("centres accuracy N=20000 lambda %g sigma %.4g exact %.2f%% (%.1f s, %s) m=%d %.2f%% (%.1f s, %s) difference %.2f points\n", ...
          lambda, sigma, 100 * a_exact, t_exact, exact.info.status, m, 100 * a_centres, t_centres, ...
          model.info.status, 100 * (a_exact - a_centres));
  clear exact model;
  lambda = 1e-4;

  ## Scale and the peer at N = 200000.
  N = 200000;
  [X, y] = centres_problem (N, 2);
  Xs = (X - mean (X)) ./ std (X);
  clear X;
  sigma = median_width (Xs);
  rand ("state", 2);
  order = randperm (N);
  Z = Xs(order(1:m), :);
  for storage = {"stored", "blocks"}
    [seconds, gib, info] = timed_fit (Xs, y, Z, sigma, lambda, storage{1});
    printf ("centres scale N=%d m=%d C=5 %s %.1f s peak %.2f GiB %s iterations %d products %d objective %.9f gap %.2g\n", ...
            N, m, storage{1}, seconds, gib, info.status, info.iterations, info.products, ...
            info.objective(end), info.gap);
  endfor
  peer (Xs, y, Z, sigma, lambda, info);

  if (strcmp (getenv ("SCALE"), "1"))
    clear Xs;
    N = 1000000;
    [X, y] = centres_problem (N, 3);
    Xs = (X - mean (X)) ./ std (X);
    clear X;
    sigma = median_width (Xs);
    rand ("state", 3);
    order = randperm (N);
    [seconds, gib, info] = timed_fit (Xs, y, Xs(order(1:m), :), sigma, lambda, "auto");
    printf ("centres scale N=%d m=%d C=5 %s %.1f s peak %.2f GiB %s iterations %d products %d objective %.9f gap %.2g\n", ...
            N, m, info.storage, seconds, gib, info.status, info.iterations, info.products, ...
            info.objective(end), info.gap);
  endif
endfunction

function s = median_width (Xs)
  n = rows (Xs);
  P = Xs(round (linspace (1, n, 1000)), :);
  sq = sum (P .^ 2, 2);
  D = sqrt (max (sq + sq' - 2 * (P * P'), 0));
  s = median (D(tril (true (1000), -1)));
endfunction

function [seconds, gib, info] = timed_fit (Xs, y, Z, sigma, lambda, storage)
  reset_peak ();
  before = status_kib ("VmRSS");
  t = tic;
  [~, info] = vemo_train (Xs, y, lambda, [], [], ...
                          struct ("Centers", Z, "Width", sigma, "KernelStorage", storage));
  seconds = toc (t);
  gib = (status_kib ("VmHWM") - before) / 2 ^ 20;
endfunction

function peer (Xs, y, Z, sigma, lambda, info)
  here = fileparts (mfilename ("fullpath"));
  dir = tempname ();
  mkdir (dir);
  write_doubles (fullfile (dir, "X"), Xs);
  write_doubles (fullfile (dir, "Z"), Z);
  write_doubles (fullfile (dir, "y"), y);
  fid = fopen (fullfile (dir, "settings.txt"), "w");
  fprintf (fid, "%d %d %d %d %.17g %.17g %.17g\n", rows (Xs), columns (Xs), rows (Z), max (y), ...
           sigma, lambda, info.jitter);
  fclose (fid);
  [status, out] = system (sprintf ("/usr/bin/python3 %s %s", fullfile (here, "centres_peer.py"), dir));
  confirm_recursive_rmdir (false, "local");
  rmdir (dir, "s");
  if (status != 0)
    printf ("centres peer failed: %s\n", strtrim (out));
    return;
  endif
  f = sscanf (strtrim (out)(6:end), "%f");
  J = info.objective(end);
  printf ("centres peer N=%d m=%d sklearn lbfgs %.1f s (Phi %.1f s + fit %.1f s, %d iterations) objective %.9f; vemo objective %.9f (%s)\n", ...
          f(1), f(2), f(4) + f(5), f(4), f(5), f(7), f(6), J, ifelse_text (J <= f(6), "no higher", "higher"));
endfunction

function write_doubles (file, A)
  fid = fopen (file, "w");
  fwrite (fid, double (A), "double");
  fclose (fid);
endfunction

function t = ifelse_text (c, a, b)
  if (c)
    t = a;
  else
    t = b;
  endif
endfunction
