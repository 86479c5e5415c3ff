function c = vemo_centres(opts, X, center, scale, who)
%VEMO_CENTRES The centres of a training, from the options of VEMO_FIT.
%   C = VEMO_CENTRES(OPTS, X, CENTER, SCALE, WHO) reads 'Centers',
%   'CenterPoints' and 'Seed' of OPTS for the (standardised) training points
%   X (N x d; [] for a Gram matrix) and answers C.on (a model on centres),
%   C.points (m x d, on the scale of X) and C.draw, how they were chosen:
%   a struct of method ('uniform' or 'given'), m and seed.
%     'Centers' M     M whole, 0 <= M <= N: M centres drawn uniformly
%                     without replacement from the distinct training
%                     points, in the order of VEMO_PERMUTATION(N, SEED);
%                     0 means the exact model.
%     'CenterPoints' Z  the centres themselves, M x d in the coordinates
%                     of the raw points (standardised with the training
%                     statistics, as new points are).
%     'Seed'          the draw's seed (default the workflow's), a whole
%                     number from 0 to 2147483645.
%   Without either option the model is exact, unless its Gram matrix would
%   not fit: N above the module's 46340, or 8 N^2 bytes above the memory
%   the system has available; then min(N, 2000) centres are drawn, with
%   the warning 'vemo:usingCenters'.  Faults raise 'vemo:badCenters' (the
%   module checks the rest: centres repeated, more than N, of another
%   width, or not finite), an option of centres without raw points
%   'vemo:badOption'.
d = vemo_workflow_defaults();
c = struct('on', false, 'points', [], 'draw', []);
given_m = ~isempty(opts.Centers);
given_z = ~isempty(opts.CenterPoints);
if isempty(X)
  if given_m || given_z
    error('vemo:badOption', '%s: ''Centers'' and ''CenterPoints'' are for raw points: give ''Kernel'' and the points X.', who);
  end
  return;
end
if given_m && given_z
  error('vemo:badCenters', '%s: give either ''Centers'' (a count) or ''CenterPoints'' (the centres), not both.', who);
end
seed = d.seed;
if ~isempty(opts.Seed)
  seed = vemo_check_seed(opts.Seed, who);
end
N = size(X, 1);
if given_z
  Z = opts.CenterPoints;
  if ~(isnumeric(Z) || islogical(Z)) || ~isreal(Z) || ndims(Z) ~= 2 || isempty(Z)
    error('vemo:badCenters', '%s: ''CenterPoints'' must be a real numeric matrix, one centre a row.', who);
  end
  if size(Z, 2) ~= size(X, 2)
    error('vemo:badCenters', '%s: ''CenterPoints'' has %d columns; the points have %d.', ...
          who, size(Z, 2), size(X, 2));
  end
  Z = double(full(Z));
  if ~all(isfinite(Z(:)))
    error('vemo:badCenters', '%s: ''CenterPoints'' has NaN or Inf entries.', who);
  end
  c.on = true;
  c.points = vemo_standardize(Z, center, scale);
  c.draw = struct('method', 'given', 'm', size(Z, 1), 'seed', []);
  return;
end
if given_m
  m = opts.Centers;
  if ~isnumeric(m) || ~isreal(m) || ~isscalar(m) || ~isfinite(m) || m ~= round(m) || m < 0
    error('vemo:badCenters', '%s: ''Centers'' must be a whole number of centres >= 0 (0: the exact model).', who);
  end
  if m > N
    error('vemo:badCenters', '%s: ''Centers'' is %d; at most the %d training points can be centres.', who, m, N);
  end
  if m == 0
    return;
  end
else
  if ~exact_too_large(N)
    return;
  end
  m = min(N, 2000);
  warning('vemo:usingCenters', ...
          ['%s: the Gram matrix of %d points (%.1f GB) does not fit the memory available; ' ...
           'training on %d centres drawn from the points instead (''Centers'', 0 forces the exact model).'], ...
          who, N, 8e-9 * N ^ 2, m);
end
order = vemo_permutation(N, seed);
% The first m distinct points in that order are those of a prefix of it
% holding m distinct points: prefixes of 2m, 4m, ... points are tried, so
% that no copy of all points is sorted.
k = min(N, 2 * m);
while true
  [~, first] = unique(X(order(1:k), :), 'rows', 'first');
  if numel(first) >= m || k == N
    break;
  end
  k = min(N, 2 * k);
end
distinct = order(sort(first));
if numel(distinct) < m
  error('vemo:badCenters', '%s: ''Centers'' is %d, but the training points hold only %d distinct points.', ...
        who, m, numel(distinct));
end
c.on = true;
c.points = X(distinct(1:m), :);
c.draw = struct('method', 'uniform', 'm', m, 'seed', seed);
end

function tf = exact_too_large(N)
% Whether the exact model's Gram matrix cannot be had: beyond the module's
% limit, or beyond the memory the system says is available (Linux).
tf = N > 46340;
if tf
  return;
end
available = Inf;
f = fopen('/proc/meminfo', 'r');
if f >= 0
  text = fread(f, Inf, 'char=>char')';
  fclose(f);
  hit = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
  if ~isempty(hit)
    available = 1024 * str2double(hit{1});
  end
end
tf = 8 * N ^ 2 > available;
end
