## newton_grid ()
##
## The Newton steps over a routine grid of training problems: four data
## sets (the handwritten digits of data/ and three synthetic sets shaped
## like iris, wine and breast cancer: 150 x 4 in 3 classes, 178 x 13 in 3,
## 569 x 30 in 2, Gaussian classes with correlated features), each under
## the linear kernel x*z' + 1 and the RBF kernels exp(-g/d |x - z|^2) for
## g = 0.1, 0.3, 1, 3 (d the number of features, all standardised), with
## lambda = 0.1, 0.01, 1e-3, 1e-4 and three Newton steps: 80 trainings.
## For each the objective sum_j w_j (-log P(y_j, j)) + 1/2 tr(Q alpha K alpha')
## after 0, 1, 2 and 3 Newton steps and the training accuracy, for the
## module and for tests/support/vemo_train_plain.m, the algorithm with every Newton
## step taken in full.  Prints one line per training, then the counts of
## trainings where a Newton step raised the objective, where the last
## objective ends above the first, and where the final training accuracy
## is below the gradient steps' own.
##
## Run from the top of the source tree, after a build in build/:
##   octave-cli --path "$PWD/build" --path "$PWD/bench" --path "$PWD/tests/support" --eval newton_grid
function newton_grid ()
  sets = data_sets ();
  gammas = [0.1 0.3 1 3];
  lambdas = [0.1 0.01 1e-3 1e-4];
  trainers = {"module", @vemo_train; "plain", @vemo_train_plain};
  rose = zeros (1, 2); ends_above = zeros (1, 2); worse = zeros (1, 2); n = 0;
  printf ("%-20s %-11s %-7s %-8s %-37s %s\n", "data", "kernel", "lambda", "trainer", ...
          "objective after 0..3 Newton steps", "training accuracy");
  for s = 1:rows (sets)
    [name, X, y] = sets{s, :};
    sd = std (X);
    sd(sd == 0) = 1;
    Xs = (X - mean (X)) ./ sd;
    d = columns (Xs);
    sq = sum (Xs .^ 2, 2);
    D2 = max (sq + sq.' - 2 * (Xs * Xs.'), 0);
    kernels = {"linear", Xs * Xs.' + 1};
    for g = gammas
      kernels(end+1, :) = {sprintf("rbf %g/d", g), exp(-g / d * D2)};
    endfor
    for k = 1:rows (kernels)
      [kname, K] = kernels{k, :};
      for lambda = lambdas
        n++;
        for t = 1:rows (trainers)
          L = zeros (1, 4);
          acc = zeros (1, 4);
          for steps = 0:3
            alpha = trainers{t, 2} (K, y, lambda, steps);
            L(steps + 1) = training_objective (K, y, lambda, ones (1, numel (y)) / numel (y), alpha);
            [~, c] = max (alpha * K, [], 1);
            acc(steps + 1) = mean (c(:) == y(:));
          endfor
          rose(t) += any (diff (L) > 0);
          ends_above(t) += L(4) > L(1);
          worse(t) += acc(4) < acc(1);
          printf ("%-20s %-11s %-7g %-8s %-37s %s\n", name, kname, lambda, trainers{t, 1}, ...
                  sprintf ("%.4f ", L), sprintf ("%.3f ", acc));
        endfor
      endfor
    endfor
  endfor
  printf ("\n%d trainings\n", n);
  for t = 1:rows (trainers)
    printf ("%-7s a Newton step raised the objective: %2d; ends above its start: %2d; ", ...
            trainers{t, 1}, rose(t), ends_above(t));
    printf ("final accuracy below the gradient steps': %2d\n", worse(t));
  endfor
endfunction

function sets = data_sets ()
  here = fileparts (mfilename ("fullpath"));
  unpacked = tempname ();
  csv = gunzip (fullfile (here, "..", "data", "digits.csv.gz"), unpacked);
  D = dlmread (csv{1}, ",");
  delete (csv{1});
  rmdir (unpacked);
  sets = {"digits", D(:, 1:64), D(:, 65) + 1};
  ## name, samples, features, classes, spread of the class centres
  shapes = {"iris-like", 150, 4, 3, 1.2; "wine-like", 178, 13, 3, 0.8;
            "breast-cancer-like", 569, 30, 2, 0.5};
  for s = 1:rows (shapes)
    [name, n, d, C, spread] = shapes{s, :};
    randn ("state", s);
    y = mod ((0:n-1).', C) + 1;
    mixing = randn (d, d) / sqrt (d);
    centres = spread * randn (C, d);
    sets(end+1, :) = {name, (centres(y, :) + randn (n, d)) * mixing, y};
  endfor
endfunction

