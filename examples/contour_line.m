function [x, y] = contour_line(xs, ys, Z, level)
%CONTOUR_LINE The level curve of a function on a grid, as one line to plot.
%
%   [X, Y] = CONTOUR_LINE(XS, YS, Z, LEVEL) are the points of the curves
%   where Z (numel(YS) x numel(XS), Z(i,j) the value at XS(j), YS(i))
%   crosses LEVEL, the pieces separated by NaN, for PLOT(X, Y): a line with
%   a style and a legend entry of its own, drawn the same by every
%   graphics back end.

C = contourc(xs, ys, Z, [level level]);
x = [];
y = [];
k = 1;
while k < size(C, 2)
  n = C(2, k);
  x = [x, C(1, k + 1:k + n), NaN];
  y = [y, C(2, k + 1:k + n), NaN];
  k = k + n + 1;
end
end
