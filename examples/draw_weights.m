function file = draw_weights(folder, name, w_true, info, points)
%DRAW_WEIGHTS A shift demo's picture of the estimated weights against the true ratio.
%
%   FILE = DRAW_WEIGHTS(FOLDER, NAME, W_TRUE, INFO, POINTS) draws, at each
%   training point, the weights of uLSIF and of the classifier from the
%   INFO output of VEMO_WEIGHTS against the true ratio W_TRUE, all scaled
%   to mean 1 (N W), with the diagonal where they would be equal, and
%   writes FOLDER/NAME.png.  POINTS names the training points in the axis
%   label ('training points', 'training images').

N = numel(w_true);
fig = demo_figure();
plot(N * w_true, N * info.ulsif.weights, 'o', 'Color', [0.15 0.35 0.75], 'MarkerSize', 3);
hold on;
plot(N * w_true, N * info.classifier.weights, 'x', 'Color', [0.85 0.3 0.15], 'MarkerSize', 3);
top = max([N * w_true; N * info.ulsif.weights; N * info.classifier.weights]);
plot([0 top], [0 top], 'k-');
axis([0 top 0 top]);
cu = corrcoef(info.ulsif.weights, w_true);
cc = corrcoef(info.classifier.weights, w_true);
legend({sprintf('uLSIF (correlation %.3f)', cu(1, 2)), ...
        sprintf('classifier (correlation %.3f)', cc(1, 2)), 'equal'}, 'Location', 'northwest');
xlabel(sprintf('true density ratio at the %s', points));
ylabel('estimated ratio');
title(sprintf('Importance weights (''auto'' chose ''%s'')', info.method));
file = demo_print(fig, folder, name);
end
