function tf = vemo_option_given(args, name)
%VEMO_OPTION_GIVEN Whether the name-value pairs of a call name an option.
%   TF = VEMO_OPTION_GIVEN(ARGS, NAME) is true when a name of the pairs in
%   the cell array ARGS (char or string, any case) is NAME, whatever its
%   value; VEMO_OPTIONS checks the pairs themselves.
tf = false;
for k = 1:2:numel(args)
  given = args{k};
  if isa(given, 'string') && isscalar(given)
    given = char(given);
  end
  tf = tf || (ischar(given) && strcmpi(given, name));
end
end
