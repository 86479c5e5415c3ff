addpath('/work/wt/28/build'); addpath('/work/wt/28/build/bench'); warning('off', 'vemo:notOptimal');
[X, y] = centres_problem (200000, 2);
t = tic;
[best, scores] = vemo_cv (X, y, 'Kernel', 'rbf', 'Centers', 2000, 'Verbose', 1);
printf ('centres cv N=200000 m=2000 %d settings %.1f s best lambda %g sigma %.4g error %.4f\n', numel (scores.error), toc (t), best.lambda, best.model.sigma, best.error);
