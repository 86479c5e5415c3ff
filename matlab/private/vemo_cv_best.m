function best = vemo_cv_best(scores, grid, criterion)
%VEMO_CV_BEST The setting VEMO_CV chooses from its score table.
%   BEST = VEMO_CV_BEST(SCORES, GRID, CRITERION) picks the row of SCORES
%   (VEMO_CV_SCORES) of the lowest score CRITERION ('error' or 'logloss'),
%   ties broken by the other score, then by the order of the grid; BEST
%   has its kernel, sigma, lambda, error and logloss.  A lambda (or, for
%   raw points, a width) at the edge of its grid of GRID gives the warning
%   'vemo:gridEdge'.
if strcmpi(criterion, 'error')
  key = [scores.error, scores.logloss];
else
  key = [scores.logloss, scores.error];
end
[~, order] = sortrows([key, (1:numel(scores.error))']);
pick = order(1);
best.kernel = scores.kernel(pick);
best.sigma = scores.sigma(pick);
best.lambda = scores.lambda(pick);
best.error = scores.error(pick);
best.logloss = scores.logloss(pick);
warn_at_edge('lambda', 'Lambda', best.lambda, grid.lambdas);
if grid.raw
  warn_at_edge('width', 'Sigma', best.sigma, grid.sigmas);
end
end

function warn_at_edge(what, option, value, grid)
% 'vemo:gridEdge' when VALUE is the smallest or largest of a grid of
% several values (the smallest lambda 0 excepted: nothing lies below it).
if numel(unique(grid)) < 2
  return;
end
if value == min(grid) && value > 0
  side = 'smallest';
  beyond = 'below';
elseif value == max(grid)
  side = 'largest';
  beyond = 'above';
else
  return;
end
warning('vemo:gridEdge', ...
        ['vemo_cv: the chosen %s %g is the %s of its grid: a value %s it may score better; ' ...
         'extend ''%s''.'], what, value, side, beyond, option);
end
