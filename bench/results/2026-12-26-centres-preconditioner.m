d = getenv('MODDIR'); addpath(d); addpath('/work/wt/28/build/bench');
[X, y] = centres_problem (50000, 4);
Xs = (X - mean (X)) ./ std (X);
rand ("state", 1); o = randperm (50000); Z = Xs(o(1:1000), :);
for lam = [1e-4 1e-6 1e-8]
  t = tic;
  [~, info] = vemo_train (Xs, y, lam, [], [], struct ("Centers", Z, "Width", 6.2, "MaxIterations", 100));
  printf ("%s lambda %g: %s iterations %d products %d passes %s %.1f s\n", d, lam, info.status, info.iterations, info.products, mat2str (info.cg_passes), toc (t));
end
