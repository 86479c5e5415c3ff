function opts = vemo_training_options(opts)
%VEMO_TRAINING_OPTIONS The name-value options of a training, with defaults.
%   OPTS = VEMO_TRAINING_OPTIONS(OPTS) adds to the struct OPTS the options
%   that VEMO_FIT and VEMO_CV pass to every training: 'Lambda' and
%   'Newton' with the module's defaults, 'Method' with the workflow's,
%   'Tolerance' and 'MaxIterations' empty (not given: the module's
%   defaults, and the module is not told them) and 'Weights' (empty: equal
%   weights).
%   VEMO_TRAINING_SETTINGS checks them.
m = vemo_module_defaults();
w = vemo_workflow_defaults();
opts.Lambda = m.lambda;
opts.Newton = m.newton;
opts.Method = w.method;
opts.Tolerance = [];
opts.MaxIterations = [];
opts.Weights = [];
end
