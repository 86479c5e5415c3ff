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
own = vemo_nearest_distances(Ztr(S, :), Ztr, S);
reach = max(own);
to_train = vemo_nearest_distances(Zte(T, :), Ztr, []);
o = struct('reach', reach, 'covered', sum(to_train <= reach), 'tested', numel(T), ...
           'share', mean(to_train <= reach));
end
