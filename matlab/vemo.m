%VEMO Importance-weighted multiclass kernel logistic regression, for covariate shift.
%
%   Training points X (one a row) with labels in any coding, and test
%   points from another distribution: each training point is weighted by
%   the density ratio p_test(x) / p_train(x), and a kernel logistic-
%   regression classifier is trained with those weights.
%
%   Covariate shift in three calls:
%     w = vemo_weights(Xtrain, Xtest);
%     best = vemo_cv(Xtrain, ytrain, 'Kernel', 'rbf', 'Weights', w);
%     labels = vemo_classify(best.model, Xtest);
%
%   Importance weights
%     vemo_weights   - the density ratio p_test / p_train at the training
%                      points, from both samples (uLSIF, a classifier of
%                      training against test points, or the held-out
%                      choice between them)
%
%   Kernels
%     vemo_kernel    - RBF and linear Gram and cross-kernel matrices, block
%                      by block; the median-distance width
%
%   Training and classifying, from raw points or a Gram matrix
%     vemo_fit       - one model, for a lambda (and width) you know
%     vemo_cv        - lambda (and the width) chosen by stratified,
%                      importance-weighted cross-validation, and the model
%                      of the best setting
%     vemo_classify  - labels (in the training labels' coding) and the
%                      M x C class probabilities of new points
%
%   The compiled modules
%     vemo_train     - the coefficients from a Gram matrix and labels 1..C:
%                      the fixed schedule or the converging method, with
%                      its duality-gap certificate
%     vemo_predict   - the C x M class probabilities from the coefficients
%                      and kernel values
%
%   Testing the installed toolbox
%     vemo_test      - the toolbox's own suite, in a few seconds
%
%   The width of an RBF kernel is a distance between the points as the
%   kernel sees them: vemo_fit and vemo_cv standardise raw points by
%   default (see help vemo_kernel, 'Standardize').  The functions raise
%   errors and warnings with identifiers (vemo:badModel, vemo:gridEdge,
%   ...) that try/catch and warning can test; help NAME gives the full
%   text of each.
%
%   See also VEMO_WEIGHTS, VEMO_KERNEL, VEMO_FIT, VEMO_CV, VEMO_CLASSIFY,
%   VEMO_TRAIN, VEMO_PREDICT, VEMO_TEST.
