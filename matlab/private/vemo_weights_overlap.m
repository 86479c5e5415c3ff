function o = vemo_weights_overlap(Xtrain, Xtest)
%VEMO_WEIGHTS_OVERLAP How much of the test sample lies where the training sample has points.
%   O = VEMO_WEIGHTS_OVERLAP(XTRAIN, XTEST) measures, on the points
%   standardised by the training sample's statistics (VEMO_STANDARDIZE),
%   the reach of the training sample, O.reach: the largest distance from a
%   training point to its nearest other training point, the coarsest scale
%   at which the sample resolves its own distribution; and the share O.share
%   of the test points no farther than that from some training point
%   (O.covered of the O.tested test points).  Importance weights rest on
%   E_test[f] = E_train[r f]: they reweight the training points, and can
%   describe the test distribution only where the training sample has
%   points.  O.share estimates that part of the test distribution.
%
%   Cost: the distances between at most 1000 points of each sample (evenly
%   spaced ones) and all training points, in blocks.
[Ztr, center, scale] = vemo_standardize(Xtrain);
Zte = vemo_standardize(Xtest, center, scale);
ntr = size(Ztr, 1);
nte = size(Zte, 1);
S = unique(round(linspace(1, ntr, min(ntr, 1000))));
T = unique(round(linspace(1, nte, min(nte, 1000))));
own = nearest(Ztr(S, :), Ztr, S);
reach = max(own);
to_train = nearest(Zte(T, :), Ztr, []);
o = struct('reach', reach, 'covered', sum(to_train <= reach), 'tested', numel(T), ...
           'share', mean(to_train <= reach));
end

function d = nearest(P, Z, self)
% The distance from each row of P to its nearest row of Z; row i of P is
% row SELF(i) of Z, which does not count, when SELF is given.
m = size(P, 1);
n = size(Z, 1);
sp = sum(P .^ 2, 2);
sz = sum(Z .^ 2, 2)';
best = Inf(m, 1);
width = max(1, floor(2^20 / m));
for c0 = 1:width:n
  c = c0:min(n, c0 + width - 1);
  B = max(sp + sz(c) - 2 * (P * Z(c, :)'), 0);
  if ~isempty(self)
    [mine, at] = ismember(self(:), c);
    B(sub2ind(size(B), find(mine), at(mine))) = Inf;
  end
  best = min(best, min(B, [], 2));
end
d = sqrt(best);
end
