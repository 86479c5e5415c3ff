function vemo_warn_one_class(codes, coding, who)
%VEMO_WARN_ONE_CLASS The warning 'vemo:oneClass' for training labels of one class.
%   VEMO_WARN_ONE_CLASS(CODES, CODING, WHO) warns, naming WHO and the
%   class, when the class indices CODES into CODING.classes (of
%   VEMO_LABEL_CODES) are all the same: a model trained on them predicts
%   that class everywhere, with probability 1, whatever the other classes
%   CODING lists.
if isempty(codes) || any(codes ~= codes(1))
  return;
end
name = coding.classes(codes(1));
if iscell(name)
  name = name{1};
elseif isnumeric(name) || islogical(name)
  name = sprintf('%g', double(name));
else
  name = char(name);  % a string or categorical
end
warning('vemo:oneClass', ...
        '%s: all %d training points have the label %s: the model predicts that class everywhere.', ...
        who, numel(codes), name);
end
