function model = vemo_train_model(K, codes, coding, s, who, centres, kernel, sigma)
%VEMO_TRAIN_MODEL Trains on checked inputs and builds the model struct.
%   MODEL = VEMO_TRAIN_MODEL(K, CODES, CODING, S, WHO) trains VEMO_TRAIN
%   on the checked Gram matrix K and the class indices CODES into the class
%   list CODING.classes (the coding of VEMO_LABEL_CODES), with the settings
%   S of VEMO_TRAINING_SETTINGS, and keeps its training report.  Classes without a training point are left out of
%   the training (the module sees the classes present numbered 1..C) and
%   get probability 0 in VEMO_CLASSIFY; a start S.start has one row per
%   class of CODING.classes, and the rows of the classes present are passed on.
%
%   MODEL = VEMO_TRAIN_MODEL(X, CODES, CODING, S, WHO, CENTRES, KERNEL, SIGMA)
%   trains a model on the m x d CENTRES instead: X holds the N x d points,
%   KERNEL is 'rbf' (of width SIGMA) or 'linear', and MODEL.alpha has one
%   column per centre.
%
%   The module runs quiet (VEMO_MODULE_CALL): its refusals and warnings are
%   raised with its identifiers; 'vemo:trainFailed' means the call itself
%   failed (no module on the path, say).  An interrupt (Ctrl-C) passes
%   through as the host raised it.
present = unique(codes);
[~, compact] = ismember(codes, present);
% Tolerance and MaxIterations only as the caller gave them.
options = vemo_solver_options(struct('Method', s.method), s);
if strcmp(s.method, 'converge') && ~isempty(s.start)
  options.Start = s.start(present, :);
end
if isfield(s, 'verbose') && s.verbose
  options.Verbose = true;
end
if nargin >= 6
  options.Centers = centres;
  options.Kernel = kernel;
  if strcmp(kernel, 'rbf')
    options.Width = sigma;
  end
end
[alpha, info] = vemo_module_call(who, 'vemo_train', 'vemo:trainFailed', ...
                                 K, compact, s.lambda, s.newton, s.weights, options);
model = struct('alpha', alpha, 'classes', {coding.classes}, 'present', present(:), ...
               'kind', coding.kind, 'kernel', 'precomputed', 'sigma', [], ...
               'points', [], 'center', [], 'scale', [], ...
               'lambda', s.lambda, 'newton', s.newton, 'method', s.method, ...
               'tolerance', s.tolerance, 'max_iterations', s.max_iterations, ...
               'weights', s.weights, 'ntrain', size(K, 1), 'info', info);
end
