function varargout = vemo_module_call(who, module, failed, varargin)
%VEMO_MODULE_CALL A quiet call of a module, its report raised.
%   [OUT1, ..., INFO] = VEMO_MODULE_CALL(WHO, MODULE, FAILED, ARG1, ...,
%   OPTIONS) calls the module MODULE ('vemo_train' or 'vemo_predict') on
%   the arguments, the last of which is its options struct, with 'Quiet'
%   set to true; the last output asked for is the module's report, which
%   VEMO_MODULE_REPORT raises: a refusal as an error with the module's
%   identifier and message, a warning as a warning with its identifier.
%   A call that fails itself (no module on the path, say) is raised as
%   FAILED, naming WHO.  An interrupt (Ctrl-C) passes through as the host
%   raised it: in Octave an interrupt, which no catch sees, in MATLAB the
%   module's error 'vemo:interrupted'.
args = varargin;
args{end}.Quiet = true;
out = cell(1, nargout);
try
  [out{:}] = feval(module, args{:});
catch err
  if strcmp(err.identifier, 'vemo:interrupted')
    rethrow(err);  % MATLAB's form of Ctrl-C in the module
  end
  error(failed, '%s: %s failed: %s', who, module, err.message);
end
vemo_module_report(out{end}, who, module, failed);
varargout = out;
end
