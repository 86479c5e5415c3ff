function vemo_warn_sigma_scale(X, sigmas, who, scale)
%VEMO_WARN_SIGMA_SCALE The warning 'vemo:sigmaScale' for RBF widths a caller gave.
%   VEMO_WARN_SIGMA_SCALE(X, SIGMAS, WHO, SCALE) warns once, naming WHO and
%   every width of the vector SIGMAS that makes the RBF Gram matrix K of
%   the training points X (one a row, as the kernel sees them) nearly the
%   identity or nearly constant; SCALE names the points in the message
%   ('the standardised training points', say).  Call it for widths the
%   caller gave, not for the median rule's (whose width lies inside both
%   bounds whenever the points' median distance is above 0).
%
%   Nearly the identity: for half of the training points no other one has
%   a kernel value above 1e-4, that is, the median over the points of the
%   largest off-diagonal entry of their row of K is below 1e-4.
%   Nearly constant: half of the off-diagonal entries of K lie within 1e-3
%   of 1, that is, 1 - the median off-diagonal entry is below 1e-3 (a
%   width above about 22 times the median distance).
%   The bounds were measured on five held-out tasks (two moons in 2-D,
%   three Gaussian classes in 10-D, two classes in 30 correlated features
%   of very different ranges, three classes in 4-D, the optical digits in
%   64-D with 10 classes), over widths from 1/64 to 256 times the median
%   distance of the standardised points (bench/sigma_scale_bench.m,
%   BENCHMARKS.md).  Below the first bound the held-out log-loss at the
%   default lambda was above 99 % of that of guessing 1/C on every task
%   whose widths reached it (four; the dense 2-D moons never did); the
%   labels, carried by each new point's nearest training point, fell to
%   the majority share as the width shrank on.  Beyond the second, the
%   default lambda lost from 29 % to all of the way from the best accuracy
%   to the majority share on four of the five tasks (under 1 % on the
%   10-D one), and a smaller lambda kept it on three of those four.
%
%   Both are computed from distances, since K is a decreasing function of
%   them: the median distance over an evenly spaced subsample of at most
%   1000 points, and the median over that subsample of each point's
%   distance to its nearest other point of X (all N of them, in blocks).
%   The cost is that of 1000 x N distances, whatever the number of widths.
identity = 1e-4;
constant = 1e-3;
n = size(X, 1);
if n < 2 || isempty(sigmas)
  return;
end
[median_distance, nearest] = distances(X);
% exp(-d^2 / (2 s^2)) < identity  <=>  s < d / sqrt(2 log(1 / identity))
low = nearest / sqrt(2 * log(1 / identity));
% 1 - exp(-D^2 / (2 s^2)) < constant  <=>  s > D / sqrt(-2 log(1 - constant))
high = median_distance / sqrt(-2 * log1p(-constant));
small = sigmas(sigmas < low);
large = sigmas(sigmas > high);
if isempty(small) && isempty(large)
  return;
end
parts = {};
if ~isempty(small)
  parts{end + 1} = sprintf(['%s so small that the Gram matrix of the training points is nearly ' ...
                            'the identity: for half of the training points no other one has a ' ...
                            'kernel value above %g (widths below %.4g), and the probabilities ' ...
                            'of new points stay near 1/C'], widths_text(small), identity, low);
end
if ~isempty(large)
  parts{end + 1} = sprintf(['%s so large that the Gram matrix of the training points is nearly ' ...
                            'constant: half of its off-diagonal entries lie within %g of 1 ' ...
                            '(widths above %.4g), and only a lambda far below the default tells ' ...
                            'the classes apart'], widths_text(large), constant, high);
end
warning('vemo:sigmaScale', ...
        '%s: %s.  Widths are distances between %s, whose median distance is %.4g.', ...
        who, strjoin(parts, '; '), scale, median_distance);
end

function text = widths_text(s)
% 'the RBF width 0.01 is' or 'the RBF widths 0.01, 0.02 are'.
values = strjoin(arrayfun(@(v) sprintf('%.4g', v), s(:)', 'UniformOutput', false), ', ');
if numel(s) == 1
  text = sprintf('the RBF width %s is', values);
else
  text = sprintf('the RBF widths %s are', values);
end
end

function [median_distance, nearest] = distances(X)
% The median distance between distinct pairs of an evenly spaced
% subsample of at most 1000 rows of X, and the median over that subsample
% of each row's distance to its nearest other row of X.
n = size(X, 1);
S = unique(round(linspace(1, n, min(n, 1000))));
m = numel(S);
P = X(S, :);
sp = sum(P .^ 2, 2);
D = sqrt(max(sp + sp' - 2 * (P * P'), 0));
median_distance = median(D(tril(true(m), -1)));
nearest = median(vemo_nearest_distances(P, X, S));
end
