function raw = vemo_raw_inputs(opts, who)
%VEMO_RAW_INPUTS Whether a call gives raw points, from its options.
%   RAW = VEMO_RAW_INPUTS(OPTS, WHO) reads the options 'Kernel', 'Sigma'
%   and 'Standardize' of OPTS: RAW.on is true when 'Kernel' names a kernel
%   (not 'precomputed'), RAW.kernel is that name in lower case (VEMO_KERNEL
%   checks it), RAW.standardize the checked 'Standardize' (the workflow's
%   default when empty), RAW.scale_name how messages name the points the
%   kernel sees.  'Sigma' or 'Standardize' without a kernel raise
%   'vemo:badOption'.
kind = opts.Kernel;
if ~ischar(kind) || size(kind, 1) ~= 1
  error('vemo:badKind', '%s: ''Kernel'' must be the name of a kernel, such as ''rbf''.', who);
end
raw.on = ~strcmpi(kind, 'precomputed');
raw.kernel = lower(kind);
if ~raw.on && (~isempty(opts.Sigma) || ~isempty(opts.Standardize))
  error('vemo:badOption', ...
        '%s: ''Sigma'' and ''Standardize'' are for raw points: give ''Kernel'' and the points X.', who);
end
tf = opts.Standardize;
if isempty(tf)
  d = vemo_workflow_defaults();
  tf = d.standardize;
end
if ~(islogical(tf) || isnumeric(tf)) || ~isscalar(tf) || ~(tf == 0 || tf == 1)
  error('vemo:badOption', '%s: ''Standardize'' is true or false.', who);
end
raw.standardize = logical(tf);
if raw.standardize
  raw.scale_name = 'the standardised training points';
else
  raw.scale_name = 'the training points as given';
end
end
