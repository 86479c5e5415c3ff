function d = vemo_module_defaults()
%VEMO_MODULE_DEFAULTS The module's default settings, asked of it once.
%   D = VEMO_MODULE_DEFAULTS() is the struct of VEMO_TRAIN('defaults'):
%   lambda, newton, grad_iter, cg_iter, cg_tol, method, tolerance,
%   max_iterations and kernels.  It is asked once per session and kept ('clear
%   functions' forgets it, say after a new module was put on the path).
persistent cached
if isempty(cached)
  try
    d = vemo_train('defaults');
  catch err
    error('vemo:trainFailed', 'vemo_train(''defaults'') failed: %s', err.message);
  end
  if ~isstruct(d) || ~all(isfield(d, {'lambda', 'newton', 'tolerance', 'max_iterations'}))
    error('vemo:trainFailed', ...
          'vemo_train(''defaults'') gave no settings: the module on the path is older than these files.');
  end
  cached = d;
end
d = cached;
end
