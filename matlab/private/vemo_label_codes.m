function [codes, coding] = vemo_label_codes(labels, N, classes, who)
%VEMO_LABEL_CODES Labels in any coding mapped to class numbers 1..C.
%   [CODES, CODING] = VEMO_LABEL_CODES(LABELS, N, CLASSES, WHO) maps the N
%   labels (a numeric or logical vector, a char array with one label a row
%   or one character a label, a cell array of strings, and in MATLAB a
%   string array or a categorical array) to CODES, an N x 1 double column
%   of indices into the class list CODING.classes.  CLASSES given empty
%   becomes the sorted distinct labels (for categorical labels, in the
%   order of their categories); given, it fixes the order of the classes
%   and may hold classes without labels.  CODING.kind ('numeric', 'char',
%   'cellstr', 'string' or 'categorical') is how VEMO_CLASSIFY answers
%   labels: CODING.classes is a column of the labels' own type (a cellstr
%   column for char labels), so that indexing it answers labels.
[names, kind] = labels_of(labels, N, who, 'the labels');
if isempty(classes)
  list = unique(names);
  if strcmp(kind, 'categorical')
    order = categories(labels);
    list = order(ismember(order, list));
  end
else
  [list, classes_kind] = labels_of(classes, [], who, '''Classes''');
  if strcmp(kind, 'numeric') ~= strcmp(classes_kind, 'numeric')
    error('vemo:badClasses', '%s: ''Classes'' and the labels must both be numbers or both text.', who);
  end
  if numel(unique(list)) ~= numel(list)
    error('vemo:badClasses', '%s: ''Classes'' lists a class more than once.', who);
  end
end
[found, codes] = ismember(names, list);
if ~all(found)
  error('vemo:badLabels', '%s: %d of the labels are not in ''Classes''.', who, sum(~found));
end
codes = double(codes(:));
coding = struct('classes', {typed(list(:), kind, labels)}, 'kind', kind);
end

function [labels, kind] = labels_of(labels, N, who, name)
% The labels as a column (numeric) or a cellstr column, with their kind.
% N empty: any count.  The classes string and categorical exist in MATLAB
% only; isa is false for them in Octave.
if isa(labels, 'categorical')
  if any(isundefined(labels(:)))
    error('vemo:badLabels', '%s: %s have undefined entries.', who, name);
  end
  labels = cellstr(labels(:));
  kind = 'categorical';
elseif isa(labels, 'string')
  if any(ismissing(labels(:)))
    error('vemo:badLabels', '%s: %s have missing entries.', who, name);
  end
  labels = cellstr(labels(:));
  kind = 'string';
elseif iscell(labels)
  if ~iscellstr(labels) || ~(isvector(labels) || isempty(labels))
    error('vemo:badLabels', '%s: %s as a cell array must be a vector of strings.', who, name);
  end
  labels = labels(:);
  kind = 'cellstr';
elseif ischar(labels)
  if ~isempty(N) && size(labels, 1) ~= N && isvector(labels) && numel(labels) == N
    labels = labels(:);
  end
  labels = cellstr(labels);
  kind = 'char';
elseif (isnumeric(labels) || islogical(labels)) && isreal(labels) && (isvector(labels) || isempty(labels))
  labels = full(labels(:));
  if ~all(isfinite(double(labels)))
    error('vemo:badLabels', '%s: %s have NaN or Inf entries.', who, name);
  end
  kind = 'numeric';
else
  error('vemo:badLabels', ...
        ['%s: %s must be a real numeric or logical vector, a char array, a cell array ' ...
         'of strings, a string array or a categorical array.'], who, name);
end
if ~isempty(N) && numel(labels) ~= N
  error('vemo:labelCount', '%s: %d labels for %d training points.', who, numel(labels), N);
end
if isempty(labels)
  error('vemo:badLabels', '%s: %s are empty.', who, name);
end
end

function classes = typed(list, kind, labels)
% The class list (a numeric or cellstr column) in the type of the labels.
switch kind
  case 'string'
    classes = string(list);
  case 'categorical'
    order = categories(labels);
    order = [order; list(~ismember(list, order))];
    classes = categorical(list, order, 'Ordinal', isordinal(labels));
  otherwise
    classes = list;
end
end
