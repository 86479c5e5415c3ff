function seed = vemo_check_seed(seed, who)
%VEMO_CHECK_SEED A checked seed of the functions' own random order.
%   SEED = VEMO_CHECK_SEED(SEED, WHO) is SEED as a double when it is a
%   whole number from 0 to 2147483645, the range in which each seed starts
%   the generator of VEMO_PERMUTATION in a state of its own; anything else
%   (a negative seed too, which would repeat the order of another) raises
%   'vemo:badOption', naming WHO.
if ~isnumeric(seed) || ~isscalar(seed) || ~isreal(seed) || ~isfinite(seed) || ...
   seed ~= round(seed) || seed < 0 || seed > 2147483645
  error('vemo:badOption', '%s: ''Seed'' must be a whole number from 0 to 2147483645.', who);
end
seed = double(seed);
end
