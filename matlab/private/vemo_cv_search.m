function [scores, best, grid, progress, Kk, sigma] = vemo_cv_search(grid, codes, coding, s, folds, progress, criterion, who)
%VEMO_CV_SEARCH VEMO_CV's grid search, extended where its edge is chosen.
%   [SCORES, BEST, GRID, PROGRESS, KK, SIGMA] = VEMO_CV_SEARCH(GRID, CODES,
%   CODING, S, FOLDS, PROGRESS, CRITERION, WHO) scores every setting of
%   GRID (VEMO_CV_GRID) by VEMO_CV_SCORES and chooses by CRITERION
%   (VEMO_CV_BEST).  Lambda, when its grid may be extended (GRID.extend):
%   while the best lambda of a candidate kernel (width) is the smallest or
%   largest of the lambdas it was trained with (several), and its best
%   score is within 1% (relative, under CRITERION) of the best of all,
%   one more lambda is tried for it beyond that end, a grid step further
%   (the ratio of its two values there), with every gamma, until its best
%   lies inside, the next value would pass GRID.lambda_limits, or its
%   scores have stopped changing toward that end (its best setting scores
%   as its neighbour inside, within 0.1%).  Then, for raw points, while the
%   chosen width is the smallest or largest of the widths, one more width
%   a step further is tried with the whole lambda grid (within
%   GRID.sigma_limits, until the scores stop changing), and lambda again.  A choice left
%   at an edge whose scores still change gives the warning 'vemo:gridEdge'
%   (the smallest lambda 0 excepted: nothing lies below it).  GRID is answered
%   with the values added; SCORES is the score table (VEMO_CV_TABLE) of
%   every setting tried, BEST the choice.  KK is the Gram matrix of the
%   chosen candidate, SIGMA its width.
[rows, progress, Kk, sigma, starts] = vemo_cv_scores(grid, codes, coding, s, folds, progress, who);
if isfield(grid, 'centres')
  grid.centres.starts = starts;
end
last = grid.nk;
while true
  scores = vemo_cv_table(rows, grid, s.weights, folds);
  best = vemo_cv_best(scores, criterion);
  if grid.extend.lambda
    [rows, grid, progress, Kk, sigma, last, added] = extend_lambdas(rows, grid, scores, best, criterion, ...
                                                                    codes, coding, s, folds, progress, ...
                                                                    who, Kk, sigma, last);
    if added
      continue;
    end
  end
  if ~grid.raw || isempty(grid.sigmas)
    break;
  end
  [value, side] = beyond(best.sigma, grid.sigmas, grid.extend.sigma, grid.sigma_limits);
  if isempty(value) || settled(scores, best, 'sigma', grid.sigmas)
    break;
  end
  part = grid;
  part.sigmas = value;
  part.nk = 1;
  part.names = {sprintf('sigma %.4g (an extension of the grid)', value)};
  if isfield(part, 'centres')
    part.centres.starts = {};
  end
  [more, progress, Kk, sigma, starts] = vemo_cv_scores(part, codes, coding, s, folds, progress, who);
  if isfield(grid, 'centres')
    grid.centres.starts = [grid.centres.starts; starts];
  end
  more.kernel = more.kernel + grid.nk;
  grid.sigmas = [grid.sigmas, value];
  grid.nk = grid.nk + 1;
  grid.names{end + 1} = part.names{1};
  rows = joined(rows, more);
  last = grid.nk;
  progress = vemo_progress(progress, 1, 0, 'the chosen width was the %s of the grid: tried width %.4g, %.1f s elapsed', ...
                side, value);
end
% The chosen lambda against the lambdas of its own kernel.
own = subset(scores, scores.kernel == best.kernel);
if ~settled(own, best, 'lambda', own.lambda')
  warn_at_edge(best.lambda, own.lambda', grid.extend.lambda, grid.lambda_limits, 'lambda', 'Lambda', who);
end
if grid.raw && ~isempty(grid.sigmas) && ~settled(scores, best, 'sigma', grid.sigmas)
  warn_at_edge(best.sigma, grid.sigmas, grid.extend.sigma, grid.sigma_limits, 'width', 'Sigma', who);
end
if best.kernel ~= last && ~(isfield(grid, 'centres') && grid.centres.on)
  Kk = [];
  [Kk, sigma] = vemo_cv_gram(grid, best.kernel);
end
end

function [rows, grid, progress, Kk, sigma, last, added] = extend_lambdas(rows, grid, scores, best, criterion, codes, coding, s, folds, progress, who, Kk, sigma, last)
% One more lambda for every candidate whose best lambda is at an end of
% its own lambdas, whose scores still change there, and whose best score is
% within 1% of the best of all (BEST); ADDED tells whether any was tried.
added = false;
top = key(best, criterion);
for k = 1:grid.nk
  own = scores.kernel == k;
  if ~any(own)
    continue;
  end
  part = subset(scores, own);
  mine = vemo_cv_best(part, criterion);
  lambdas = unique(part.lambda)';
  if key(mine, criterion) > top + 0.01 * abs(top) || settled(part, mine, 'lambda', lambdas)
    continue;
  end
  [value, side] = beyond(mine.lambda, lambdas, true, grid.lambda_limits);
  if isempty(value)
    continue;
  end
  j = find(grid.lambdas == value, 1);
  if isempty(j)
    grid.lambdas = [grid.lambdas, value];
    j = numel(grid.lambdas);
  end
  one = grid;
  one.nk = 1;
  one.names = grid.names(k);
  if ~isempty(grid.sigmas)
    one.sigmas = grid.sigmas(k);
  end
  if ~isempty(grid.kernels)
    one.kernels = grid.kernels(k);
  end
  one.lambdas = value;
  if isfield(grid, 'centres')
    one.centres.starts = grid.centres.starts(k, :);
  end
  [more, progress, Kk, sigma, starts] = vemo_cv_scores(one, codes, coding, s, folds, progress, who);
  if isfield(grid, 'centres')
    grid.centres.starts(k, :) = starts;
  end
  more.kernel(:) = k;
  more.lambda(:) = j;
  rows = joined(rows, more);
  last = k;
  added = true;
  progress = vemo_progress(progress, 1, 0, ...
                           'the best lambda of %s was the %s of its grid: tried lambda %g, %.1f s elapsed', ...
                           grid.names{k}, side, value);
end
end

function v = key(setting, criterion)
% The score of SETTING that CRITERION chooses by.
if strcmpi(criterion, 'error')
  v = setting.error;
else
  v = setting.logloss;
end
end

function part = subset(scores, in)
% The rows IN of the score table SCORES.
part = scores;
for name = fieldnames(scores)'
  column = scores.(name{1});
  if size(column, 1) ~= numel(in)
    column = column';   % a column of one candidate may come as a row
  end
  part.(name{1}) = column(in, :);
end
end

function [value, side, edge] = beyond(chosen, values, extend, limits)
% The next value of the grid VALUES beyond CHOSEN when CHOSEN is at one of
% its ends and EXTEND allows it within LIMITS ([] otherwise); SIDE names
% the end ('' inside the grid), EDGE says whether CHOSEN is at an end.
value = [];
side = '';
edge = false;
values = unique(values);
if numel(values) < 2
  return;
end
if chosen == values(1) && chosen > 0
  side = 'smallest';
  next = values(1) * (values(1) / values(2));
  inside = next >= limits(1) * (1 - 1e-12);
elseif chosen == values(end)
  side = 'largest';
  next = values(end) * (values(end) / values(end - 1));
  inside = values(end - 1) > 0 && next <= limits(2) * (1 + 1e-12);
else
  return;
end
edge = true;
if extend && inside
  value = next;
end
end

function warn_at_edge(chosen, values, extend, limits, what, option, who)
% 'vemo:gridEdge' when CHOSEN is left at an end of the grid VALUES.
[~, side, edge] = beyond(chosen, values, extend, limits);
if ~edge
  return;
end
toward = 'below';
limit = limits(1);
if strcmp(side, 'largest')
  toward = 'above';
  limit = limits(2);
end
if extend
  warning('vemo:gridEdge', ...
          ['%s: the chosen %s %g is the %s of its grid, and a step further would pass the ' ...
           'limit %g of the extension: a value %s it may score better; give ''%s'' values there.'], ...
          who, what, chosen, side, limit, toward, option);
else
  warning('vemo:gridEdge', ...
          ['%s: the chosen %s %g is the %s of its grid: a value %s it may score better; ' ...
           'extend ''%s'', or give ''ExtendGrid'' true.'], who, what, chosen, side, toward, option);
end
end

function flat = settled(scores, best, field, values)
% Whether the chosen setting, at an end of the grid VALUES of FIELD
% ('lambda' or 'sigma'), scores as its neighbour inside the grid does (the
% same kernel or lambda and gamma), error and log-loss each within 0.1%:
% the scores have stopped changing toward that end (lambda toward 0 for a
% model that cannot overfit, toward infinity where every model predicts
% the class shares), and values beyond score the same.
flat = false;
values = unique(values);
chosen = best.(field);
if numel(values) < 2 || (chosen ~= values(1) && chosen ~= values(end))
  return;
end
inner = values(2);
if chosen == values(end)
  inner = values(end - 1);
end
if strcmp(field, 'lambda')
  same = scores.kernel == best.kernel;
else
  same = scores.lambda == best.lambda;
end
r = find(same & scores.flatten == best.flatten & scores.(field) == inner, 1);
tol = 1e-3;
flat = ~isempty(r) && abs(scores.error(r) - best.error) <= tol * max(scores.error(r), best.error) && ...
       abs(scores.logloss(r) - best.logloss) <= tol * max(scores.logloss(r), best.logloss);
end

function rows = joined(rows, more)
% The rows of two score tables of VEMO_CV_SCORES, one after the other.
for name = {'kernel', 'flatten', 'lambda', 'err', 'loss'}
  rows.(name{1}) = [rows.(name{1}); more.(name{1})];
end
end
