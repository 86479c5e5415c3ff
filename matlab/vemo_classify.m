function [labels, P] = vemo_classify(model, Kt, varargin)
%VEMO_CLASSIFY Labels and class probabilities of new points under a VEMO_FIT model.
%
%   LABELS = VEMO_CLASSIFY(MODEL, KT)
%   [LABELS, P] = VEMO_CLASSIFY(MODEL, KT)
%   [LABELS, P] = VEMO_CLASSIFY(MODEL, XNEW)          (a model of raw points)
%   [LABELS, P] = VEMO_CLASSIFY(MODEL, XNEW, 'BlockSize', B)
%
%   Inputs:
%     MODEL    a model from VEMO_FIT (or the best.model of VEMO_CV).
%     KT       for a model of a Gram matrix ('precomputed'): N x M kernel
%              values between the N training points (rows) and M new
%              points (columns), computed with the kernel of the training
%              Gram matrix: KT = VEMO_KERNEL(XTRAIN, XNEW, ...).  Real and
%              finite; single, integer, logical and sparse are converted.
%              M may be 0.
%     XNEW     for a model of raw points (VEMO_FIT with 'Kernel'): M x d
%              new points, one a row (M may be 0).  They are standardised
%              with the training statistics, and their kernel values are
%              built with the model's kernel and width, B points at a time,
%              so that memory stays bounded whatever M is.  A model on
%              centres (VEMO_FIT with 'Centers') takes the kernel values
%              against its m centres only: M x m of them, not M x N.
%
%   Options (name-value pairs):
%     'BlockSize'  new points per block of kernel values (raw models).
%                  Default: as many as keep a block at about 32 MB.
%
%   Outputs:
%     LABELS   M x 1 predicted labels in the coding and type of the
%              training labels (numbers of their type, a cellstr column, a
%              char array with one label a row, or in MATLAB a string or
%              categorical column): the most probable class, the first in
%              the class list on ties.
%     P        M x C class probabilities: one row per new point, one
%              column per class in the order of MODEL.classes, each row
%              summing to 1 (as MATLAB's predict answers them).  A class
%              without training points has probability 0.  (The module
%              VEMO_PREDICT answers the C x M transpose.)
%
%   Errors (raised): vemo:badModel (MODEL is not a VEMO_FIT model, or a
%   field of it is missing or not what it should be: the message names the
%   field and what it should be),
%   vemo:badGram (KT not a real numeric matrix), vemo:sizeMismatch (KT
%   without one row per training point), vemo:badInput (XNEW not a real
%   finite matrix, or of another dimension than the training points),
%   vemo:notFinite (NaN or Inf in KT, or probabilities that are not
%   finite), vemo:badOption (a bad option), and the refusals of the module
%   VEMO_PREDICT with its identifiers; vemo:predictFailed (the call of the
%   module itself failed).
%
%   Example:
%     model = vemo_fit(X, y, 'Kernel', 'rbf');
%     [labels, P] = vemo_classify(model, Xnew);
%   or, with Gram matrices of your own:
%     model = vemo_fit(vemo_kernel(X, [], 'rbf', 1), y);
%     [labels, P] = vemo_classify(model, vemo_kernel(X, Xnew, 'rbf', 1));
%
%   See also VEMO_FIT, VEMO_CV, VEMO_KERNEL, VEMO_PREDICT.

who = 'vemo_classify';
if nargin < 2
  error('vemo:badModel', 'vemo_classify: give a model of vemo_fit and the kernel values KT (or the new points).');
end
[nbasis, kernel] = vemo_check_model(model, who);
opts = vemo_options(struct('BlockSize', []), varargin, who);
if ~strcmp(kernel, 'precomputed')
  P = raw_probabilities(model, Kt, nbasis, opts.BlockSize, who);
else
  if ~(isnumeric(Kt) || islogical(Kt)) || ~isreal(Kt) || ndims(Kt) ~= 2 || size(Kt, 1) == 0
    error('vemo:badGram', 'vemo_classify: KT must be a real numeric matrix, one row per training point.');
  end
  if size(Kt, 1) ~= model.ntrain
    error('vemo:sizeMismatch', ...
          'vemo_classify: KT has %d rows; the model was trained on %d points (one row each).', ...
          size(Kt, 1), model.ntrain);
  end
  Kt = double(full(Kt));
  if ~all(isfinite(Kt(:)))
    error('vemo:notFinite', 'vemo_classify: KT has NaN or Inf entries.');
  end
  P = vemo_model_probabilities(model, Kt, who);
end
[~, best] = max(P, [], 1);
labels = model.classes(best(:));
labels = labels(:);
if strcmp(model.kind, 'char')
  labels = char(labels);
end
P = P.';
end

function P = raw_probabilities(model, X, nbasis, width, who)
% The C x M probabilities of the new points X, a block of them at a time,
% from their kernel values against the model's NBASIS points: the
% training points, or the centres of a model on centres.
if isfield(model, 'centers') && ~isempty(model.centers)
  basis = model.centers;
else
  basis = model.points;
end
X = vemo_check_points(X, who, 'XNEW', 0);
vemo_check_dimensions(basis, X, who, 'the training points', 'XNEW');
M = size(X, 1);
if isempty(width)
  defaults = vemo_workflow_defaults();
  width = max(1, floor(defaults.block_entries / nbasis));
elseif ~isnumeric(width) || ~isreal(width) || ~isscalar(width) || ~(width >= 1) || ...
       width ~= round(width)
  error('vemo:badOption', 'vemo_classify: ''BlockSize'' must be a whole number >= 1.');
end
% Only the RBF kernel reads the width (the check of the model saw to it).
sigma = [];
if strcmp(model.kernel, 'rbf')
  sigma = model.sigma;
end
P = zeros(numel(model.classes), M);
for c0 = 1:width:M
  c = c0:min(M, c0 + width - 1);
  Z = vemo_standardize(X(c, :), model.center, model.scale);
  P(:, c) = vemo_model_probabilities(model, vemo_kernel(basis, Z, model.kernel, sigma), who);
end
end
