function options = vemo_solver_options(options, s)
%VEMO_SOLVER_OPTIONS The stopping options of a module call, as given.
%   OPTIONS = VEMO_SOLVER_OPTIONS(OPTIONS, S) adds to the module options
%   OPTIONS the tolerance and the iteration limit of the settings S of
%   VEMO_TRAINING_SETTINGS, each only as the caller gave it (S.given): the
%   module warns of options its method does not read.
if any(strcmp(s.given, 'Tolerance'))
  options.Tolerance = s.tolerance;
end
if any(strcmp(s.given, 'MaxIterations'))
  options.MaxIterations = s.max_iterations;
end
end
