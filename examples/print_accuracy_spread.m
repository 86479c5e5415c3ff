function print_accuracy_spread(names, A)
%PRINT_ACCURACY_SPREAD A shift demo's table of test accuracies over its runs.
%
%   PRINT_ACCURACY_SPREAD(NAMES, A) prints, for each weighting NAMES{i},
%   the mean, lowest and highest test accuracy of column i of A (one row a
%   run of the data), in percent.

fprintf('  %-24s %14s %8s %8s\n', 'weights', 'mean accuracy', 'lowest', 'highest');
for i = 1:numel(names)
  fprintf('  %-24s %13.2f%% %7.2f%% %7.2f%%\n', names{i}, 100 * mean(A(:, i)), ...
          100 * min(A(:, i)), 100 * max(A(:, i)));
end
end
