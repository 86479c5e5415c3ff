function opts = vemo_training_options(opts)
%VEMO_TRAINING_OPTIONS The name-value options of a training, with defaults.
%   OPTS = VEMO_TRAINING_OPTIONS(OPTS) adds to the struct OPTS the options
%   that VEMO_FIT and VEMO_CV pass to every training: 'Lambda', 'Newton',
%   'Tolerance' and 'MaxIterations' with the module's defaults, 'Method'
%   with the workflow's, and 'Weights' (empty: equal weights).
%   VEMO_TRAINING_SETTINGS checks them.
m = vemo_module_defaults();
w = vemo_workflow_defaults();
opts.Lambda = m.lambda;
opts.Newton = m.newton;
opts.Method = w.method;
opts.Tolerance = m.tolerance;
opts.MaxIterations = m.max_iterations;
opts.Weights = [];
end
