function r = vemo_classifier_ratio(model, Kt, y)
%VEMO_CLASSIFIER_RATIO The density ratio of a training-against-test classifier.
%   R = VEMO_CLASSIFIER_RATIO(MODEL, KT, Y) is p(test | x) / p(train | x) *
%   n_train / n_test at the points of the columns of KT, a column, for a
%   VEMO_FIT model trained on points of labels Y (1 a training point, 2 a
%   test point); capped at realmax where p(train | x) is 0.
[~, P] = vemo_classify(model, Kt);
r = min(P(:, 2) ./ P(:, 1) * (sum(y == 1) / sum(y == 2)), realmax);
end
