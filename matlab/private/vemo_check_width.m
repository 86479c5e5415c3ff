function vemo_check_width(sigma, who, what)
%VEMO_CHECK_WIDTH An RBF width whose square and squared distances at its scale are normal, or an error.
%   VEMO_CHECK_WIDTH(SIGMA, WHO, WHAT) raises 'vemo:badScale', naming WHO
%   and WHAT (the width), when a positive SIGMA is below
%   sqrt(realmin / eps), about 1e-146: the squared distances that matter at
%   that width, and 1 / (2 SIGMA^2) itself, would be subnormal or
%   overflow, and the kernel values NaN or meaningless.  The message names
%   the power of 10 to scale the points and the width by.
if sigma < sqrt(realmin / eps)
  error('vemo:badScale', ...
        ['%s: %s is %.3g, so small that the squared distances at its scale underflow; ' ...
         'scale the points and the width up (multiply them by 1e%d, say).'], ...
        who, what, sigma, -floor(log10(sigma)));
end
end
