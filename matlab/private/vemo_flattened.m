function v = vemo_flattened(w, gamma)
%VEMO_FLATTENED Importance weights flattened by an exponent.
%   V = VEMO_FLATTENED(W, GAMMA) is W .^ GAMMA normalised to sum 1, for
%   non-negative weights W that are not all 0 and GAMMA from 0 to 1: 0
%   gives every point the same weight (0 ^ 0 is 1), 1 the weights W
%   themselves (W / sum(W)).
if gamma ~= 1
  w = w .^ gamma;
end
v = w / sum(w);
end
