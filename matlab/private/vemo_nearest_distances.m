function d = vemo_nearest_distances(P, Z, self)
%VEMO_NEAREST_DISTANCES The distance from each point to its nearest neighbour.
%   D = VEMO_NEAREST_DISTANCES(P, Z, SELF) is the column of the Euclidean
%   distances from each row of P to its nearest row of Z; row i of P is row
%   SELF(i) of Z, which does not count, when SELF is not empty.
%
%   Memory: the squared distances of P to blocks of the rows of Z, about
%   2^20 at a time.
m = size(P, 1);
n = size(Z, 1);
sp = sum(P .^ 2, 2);
sz = sum(Z .^ 2, 2)';
best = Inf(m, 1);
width = max(1, floor(2^20 / m));
for c0 = 1:width:n
  c = c0:min(n, c0 + width - 1);
  B = max(sp + sz(c) - 2 * (P * Z(c, :)'), 0);
  % A point is not its own neighbour.
  if ~isempty(self)
    [mine, at] = ismember(self(:), c);
    B(sub2ind(size(B), find(mine), at(mine))) = Inf;
  end
  best = min(best, min(B, [], 2));
end
d = sqrt(best);
end
