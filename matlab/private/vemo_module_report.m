function vemo_module_report(info, who, module, failed)
%VEMO_MODULE_REPORT Raises what a quiet module call reported.
%   VEMO_MODULE_REPORT(INFO, WHO, MODULE, FAILED) reads the report INFO of
%   a call of MODULE with 'Quiet' true: status 'refused' is raised as an
%   error with the module's identifier and message, a warning on success
%   as a warning with its identifier; a report without those fields (a
%   module older than these files) as the error FAILED.  WHO names the
%   caller in the messages.
if ~isstruct(info) || ~isscalar(info) || ~all(isfield(info, {'status', 'message', 'identifier'}))
  error(failed, '%s: %s gave no report of its call: the module on the path is older than these files.', ...
        who, module);
end
if strcmp(info.status, 'refused')
  id = info.identifier;
  if isempty(id)
    id = failed;
  end
  error(id, '%s: %s refused the problem: %s', who, module, info.message);
end
if ~isempty(info.identifier)
  warning(info.identifier, '%s: %s: %s', who, module, info.message);
end
end
