function s = vemo_training_settings(opts, N, who)
%VEMO_TRAINING_SETTINGS The checked settings of a training.
%   S = VEMO_TRAINING_SETTINGS(OPTS, N, WHO) checks the options of
%   VEMO_TRAINING_OPTIONS in OPTS for N training points and answers the
%   struct that VEMO_TRAIN_MODEL takes: lambda, newton, method
%   ('converge' or 'schedule'), tolerance, max_iterations (the module's
%   defaults where OPTS leaves them empty), given (the names of those two
%   options the caller gave, which are all the module is told), weights
%   (N x 1, normalised to sum 1) and start ([]: training starts from 0).  Weights
%   whose effective sample size is below a tenth of N (the share is the
%   workflow's ess_fraction) give the warning 'vemo:lowESS', which names
%   the remedy: VEMO_CV's 'Flatten', 'auto'.
s.lambda = vemo_check_lambda(opts.Lambda, who);
s.newton = vemo_check_newton(opts.Newton, who);
method = opts.Method;
if ~ischar(method) || ~any(strcmpi(method, {'converge', 'schedule'}))
  error('vemo:badOption', '%s: ''Method'' is ''converge'' or ''schedule''.', who);
end
s.method = lower(method);
m = vemo_module_defaults();
s.given = {};
tol = opts.Tolerance;
if isempty(tol) && isnumeric(tol)
  tol = m.tolerance;
else
  s.given{end + 1} = 'Tolerance';
end
% A relative gap of 1 or more certifies nothing: any point has one.
if ~isnumeric(tol) || ~isreal(tol) || ~isscalar(tol) || ~(tol > 0 && tol < 1)
  error('vemo:badOption', '%s: ''Tolerance'' must be a number above 0 and below 1.', who);
end
s.tolerance = double(tol);
cap = opts.MaxIterations;
if isempty(cap) && isnumeric(cap)
  cap = m.max_iterations;
else
  s.given{end + 1} = 'MaxIterations';
end
if ~isnumeric(cap) || ~isreal(cap) || ~isscalar(cap) || ~isfinite(cap) || cap < 0 || ...
   cap ~= round(cap) || cap > 2147483647
  error('vemo:badOption', '%s: ''MaxIterations'' must be a whole number >= 0.', who);
end
s.max_iterations = double(cap);
s.weights = vemo_check_weights(opts.Weights, N, who);
s.start = [];
ess = 1 / sum(s.weights .^ 2);
w = vemo_workflow_defaults();
if ess < w.ess_fraction * N
  if strcmp(who, 'vemo_cv')
    remedy = '''Flatten'', ''auto'' lets the cross-validation choose how far to flatten them';
  else
    remedy = 'vemo_cv with ''Weights'' and ''Flatten'', ''auto'' chooses how far to flatten them';
  end
  warning('vemo:lowESS', ...
          ['%s: the weights have an effective sample size of %.1f, %.1f%% of the %d ' ...
           'training points: the weighted training rests on few points; %s (training ' ...
           'with w.^gamma, gamma from 0 to 1).'], ...
          who, ess, 100 * ess / N, N, remedy);
end
end
