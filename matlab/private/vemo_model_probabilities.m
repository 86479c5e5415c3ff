function P = vemo_model_probabilities(model, Kt, who)
%VEMO_MODEL_PROBABILITIES Class probabilities of a model for checked Kt.
%   P = VEMO_MODEL_PROBABILITIES(MODEL, KT, WHO) is the C x M matrix of the
%   probabilities of all C classes of MODEL for the M columns of the full
%   double matrix KT (N x M); classes the model was trained without have
%   probability 0.  VEMO_PREDICT runs quiet (VEMO_MODULE_CALL): a refusal
%   is raised with its identifier, a failed call as 'vemo:predictFailed',
%   probabilities that are not finite as 'vemo:notFinite'.
M = size(Kt, 2);
P = zeros(numel(model.classes), M);
if M == 0
  return;
end
[Pp, ~, info] = vemo_module_call(who, 'vemo_predict', 'vemo:predictFailed', model.alpha, Kt, struct());
if ~all(isfinite(Pp(:)))
  error('vemo:notFinite', '%s: the model gives NaN probabilities (its coefficients are not finite).', who);
end
P(model.present, :) = Pp;
end
