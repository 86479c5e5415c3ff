function vemo_check_scale(top, d, who, what, small_too)
%VEMO_CHECK_SCALE Points whose squared distances are finite normal numbers, or an error.
%   VEMO_CHECK_SCALE(TOP, D, WHO, WHAT) raises 'vemo:badScale', naming WHO
%   and WHAT (the points), when the largest coordinate magnitude TOP of
%   points in D dimensions is so large that their squared distances
%   |x|^2 + |z|^2 - 2 x.z can overflow: TOP above sqrt(realmax / (4 D)).
%   VEMO_CHECK_SCALE(TOP, D, WHO, WHAT, true) also refuses points so small
%   that their squared distances underflow: 0 < TOP < sqrt(realmin / eps),
%   about 1e-146, where squares lose their digits to subnormal numbers (or
%   become 0).  Points that are all 0 pass.  The message names the power of
%   10 to scale the points by.
if nargin < 5
  small_too = false;
end
if top > sqrt(realmax) / (2 * sqrt(d))
  error('vemo:badScale', ...
        ['%s: the coordinates of %s reach %.3g in magnitude, so their squared distances ' ...
         'overflow; scale the points down (divide them by 1e%d, say).'], ...
        who, what, top, ceil(log10(top)));
end
if small_too && top > 0 && top < sqrt(realmin / eps)
  error('vemo:badScale', ...
        ['%s: the coordinates of %s are at most %.3g in magnitude, so their squared distances ' ...
         'underflow; scale the points up (multiply them by 1e%d, say).'], ...
        who, what, top, -floor(log10(top)));
end
end
