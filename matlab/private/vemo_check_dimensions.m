function vemo_check_dimensions(X, Z, who, xname, zname)
%VEMO_CHECK_DIMENSIONS Two matrices of points of the same dimension, or an error.
%   VEMO_CHECK_DIMENSIONS(X, Z, WHO, XNAME, ZNAME) raises 'vemo:badInput',
%   naming WHO, XNAME and ZNAME, unless X and Z have the same number of
%   columns.
if size(Z, 2) ~= size(X, 2)
  error('vemo:badInput', '%s: %d columns in %s and %d in %s; the points need the same dimension.', ...
        who, size(X, 2), xname, size(Z, 2), zname);
end
end
