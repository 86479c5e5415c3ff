function print_weight_estimates(seconds, info, estimates, w_true)
%PRINT_WEIGHT_ESTIMATES A shift demo's lines on the weights VEMO_WEIGHTS estimated.
%
%   PRINT_WEIGHT_ESTIMATES(SECONDS, INFO, ESTIMATES, W_TRUE) prints the
%   time VEMO_WEIGHTS took, its held-out criteria and choice from its INFO
%   output, and the correlation with the true ratio W_TRUE of each weights
%   ESTIMATES{i, 2}, named ESTIMATES{i, 1}.

fprintf('  vemo_weights (%.1f s): held-out criterion uLSIF %.4g, classifier %.4g; ''auto'' chose ''%s''\n', ...
        seconds, info.scores.ulsif, info.scores.classifier, info.method);
for i = 1:size(estimates, 1)
  c = corrcoef(estimates{i, 2}, w_true);
  fprintf('  %-18s correlation with the true ratio %.3f\n', estimates{i, 1}, c(1, 2));
end
end
