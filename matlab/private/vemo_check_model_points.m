function n = vemo_check_model_points(model, who, field)
%VEMO_CHECK_MODEL_POINTS The kernel fields of a model of raw points, or an error.
%   N = VEMO_CHECK_MODEL_POINTS(MODEL, WHO, FIELD) checks the fields a
%   model of raw points builds the kernel values of new points from, and
%   answers the number of points the kernel is taken against (the rows of
%   MODEL.(FIELD)).  VEMO_CHECK_MODEL has checked MODEL.kernel, a kind of
%   VEMO_KERNEL.  FIELD names the field that holds those points: 'points'
%   for the training points of VEMO_FIT; another model keeps other points
%   there (centres, say).  Faults raise 'vemo:badModel', naming WHO and the
%   field:
%     MODEL.(FIELD)  a real, finite double matrix of at least one row and
%                    one column, one point a row
%     sigma          for 'rbf': the width, a positive finite scalar, not
%                    below what VEMO_KERNEL takes (about 1e-146)
%     center, scale  both empty (no standardisation), or both 1 x d for
%                    points of d columns: center finite, scale finite and
%                    above 0
for name = {field, 'sigma', 'center', 'scale'}
  if ~isfield(model, name{1})
    error('vemo:badModel', '%s: the model has no field ''%s''; a model of raw points keeps it.', ...
          who, name{1});
  end
end
P = model.(field);
if ~isa(P, 'double') || ~isreal(P) || issparse(P) || ndims(P) ~= 2 || isempty(P) || ~all(isfinite(P(:)))
  bad(who, field, 'must be a real, finite double matrix of the points the kernel is taken against, one a row');
end
d = size(P, 2);
if strcmp(model.kernel, 'rbf')
  s = model.sigma;
  if ~isa(s, 'double') || ~isreal(s) || ~isscalar(s) || ~isfinite(s) || ~(s >= sqrt(realmin / eps))
    bad(who, 'sigma', 'must be the RBF width, a positive finite scalar (at least 1e-146)');
  end
end
center = model.center;
scale = model.scale;
if isempty(center) && isempty(scale) && isnumeric(center) && isnumeric(scale)
  n = size(P, 1);
  return;
end
if ~isa(center, 'double') || ~isreal(center) || ~isequal(size(center), [1 d]) || ~all(isfinite(center))
  bad(who, 'center', sprintf(['must be a 1 x %d row of finite numbers (one per column of ''%s''), ' ...
                              'or empty with ''scale'' for points not standardised'], d, field));
end
if ~isa(scale, 'double') || ~isreal(scale) || ~isequal(size(scale), [1 d]) || ...
   ~all(isfinite(scale)) || ~all(scale > 0)
  bad(who, 'scale', sprintf(['must be a 1 x %d row of finite numbers > 0 (one per column of ''%s''), ' ...
                             'or empty with ''center'' for points not standardised'], d, field));
end
n = size(P, 1);
end

function bad(who, field, what)
error('vemo:badModel', '%s: the model''s field ''%s'' %s.', who, field, what);
end
