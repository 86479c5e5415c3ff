function [nbasis, kernel] = vemo_check_model(model, who)
%VEMO_CHECK_MODEL A model of VEMO_FIT that can classify, or an error.
%   [NBASIS, KERNEL] = VEMO_CHECK_MODEL(MODEL, WHO) checks every field of
%   MODEL that classifying reads and answers the number of columns of
%   MODEL.alpha, the number of points the kernel values of new points are
%   taken against, and the model's kernel kind.
%   A field that is missing or not what it should be raises
%   'vemo:badModel' with a message, naming WHO, that names the field and
%   says what it should be.
%
%   The fields of every model:
%     classes  the class list: a non-empty vector of numbers (kind
%              'numeric'), a cellstr vector ('char', 'cellstr'), a string
%              array ('string') or a categorical array ('categorical')
%     kind     how labels are answered, one of the five above
%     present  the indices into classes of the rows of alpha: distinct
%              whole numbers from 1 to numel(classes)
%     kernel   'precomputed', or the kernel kind of a model of raw points,
%              'rbf' or 'linear' (the kinds of VEMO_KERNEL); a model
%              without the field (one of a Gram matrix from a version
%              before models of raw points) is 'precomputed'
%     ntrain   the number of training points, a whole number >= 1
%     alpha    real, finite, full double, one row per entry of present and
%              NBASIS columns
%   A 'precomputed' model takes kernel values against its NBASIS = ntrain
%   training points; a model on centres (a non-empty field centers, m x d)
%   against its NBASIS = m centres.  A model of raw points builds them itself, and
%   VEMO_CHECK_MODEL_POINTS checks the fields that takes (points, sigma,
%   center, scale); a model whose kernel is taken against other points
%   than the training points (centres, say) names the field that holds
%   them there.
if ~isstruct(model) || ~isscalar(model)
  error('vemo:badModel', '%s: MODEL must be the struct of vemo_fit (or the best.model of vemo_cv).', who);
end
for field = {'alpha', 'classes', 'present', 'kind', 'ntrain'}
  if ~isfield(model, field{1})
    error('vemo:badModel', '%s: the model has no field ''%s''; give a model of vemo_fit.', who, field{1});
  end
end
C = check_classes(model.classes, model.kind, who);
present = model.present;
if ~isnumeric(present) || ~isreal(present) || ~isvector(present) || ...
   any(present ~= round(present)) || any(present < 1) || any(present > C) || ...
   numel(unique(present)) ~= numel(present)
  bad(who, 'present', sprintf('must be distinct whole numbers from 1 to %d, the classes of the rows of ''alpha''', C));
end
kernel = 'precomputed';
if isfield(model, 'kernel')
  kernel = model.kernel;
end
if ~ischar(kernel) || ~any(strcmp(kernel, {'precomputed', 'rbf', 'linear'}))
  bad(who, 'kernel', 'must be ''precomputed'', ''rbf'' or ''linear''');
end
ntrain = model.ntrain;
if ~isnumeric(ntrain) || ~isreal(ntrain) || ~isscalar(ntrain) || ~(ntrain >= 1) || ...
   ntrain ~= round(ntrain) || ~isfinite(ntrain)
  bad(who, 'ntrain', 'must be the number of training points, a whole number >= 1');
end
if strcmp(kernel, 'precomputed')
  nbasis = double(ntrain);
elseif isfield(model, 'centers') && ~isempty(model.centers)
  nbasis = vemo_check_model_points(model, who, 'centers');
else
  nbasis = vemo_check_model_points(model, who, 'points');
  if nbasis ~= ntrain
    bad(who, 'points', sprintf('must hold the %d training points of ''ntrain'', one a row; it has %d rows', ...
                              ntrain, nbasis));
  end
end
alpha = model.alpha;
if ~isa(alpha, 'double') || ~isreal(alpha) || issparse(alpha) || ndims(alpha) ~= 2 || ...
   ~isequal(size(alpha), [numel(present), nbasis])
  bad(who, 'alpha', sprintf('must be a real full double %d x %d matrix (one row per entry of ''present'', one column per training point)', ...
                            numel(present), nbasis));
end
if ~all(isfinite(alpha(:)))
  bad(who, 'alpha', 'must be finite; it has NaN or Inf entries');
end
end

function C = check_classes(classes, kind, who)
% The number of classes of the class list, checked against its kind.
kinds = {'numeric', 'char', 'cellstr', 'string', 'categorical'};
if ~ischar(kind) || ~any(strcmp(kind, kinds))
  bad(who, 'kind', 'must be ''numeric'', ''char'', ''cellstr'', ''string'' or ''categorical''');
end
switch kind
  case 'numeric'
    ok = (isnumeric(classes) || islogical(classes)) && isreal(classes);
    what = 'a vector of numbers';
  case {'char', 'cellstr'}
    ok = iscellstr(classes);
    what = 'a cell array of strings';
  otherwise
    ok = isa(classes, kind);
    what = sprintf('a %s array', kind);
end
if ~ok || ~isvector(classes) || isempty(classes)
  bad(who, 'classes', sprintf('must be %s (the model''s kind is ''%s''), one entry a class', what, kind));
end
C = numel(classes);
if has_repeats(classes)
  bad(who, 'classes', 'has a class more than once; each class must be listed once');
end
end

function tf = has_repeats(classes)
% Whether a class of the list appears twice (NaN never equals itself).
if isnumeric(classes) || islogical(classes)
  sorted = sort(double(classes(:)));
  tf = any(sorted(1:end - 1) == sorted(2:end));
elseif iscellstr(classes)
  sorted = sort(classes(:));
  tf = any(strcmp(sorted(1:end - 1), sorted(2:end)));
else
  tf = false;
  for i = 1:numel(classes) - 1
    for j = i + 1:numel(classes)
      tf = tf || isequal(classes(i), classes(j));
    end
  end
end
end

function bad(who, field, what)
error('vemo:badModel', '%s: the model''s field ''%s'' %s.', who, field, what);
end
