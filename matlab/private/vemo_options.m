function opts = vemo_options(opts, args, who)
%VEMO_OPTIONS Name-value pairs over a struct of defaults.
%   OPTS = VEMO_OPTIONS(DEFAULTS, ARGS, WHO) sets the field of DEFAULTS
%   named (case-insensitively) by each name of the pairs in the cell array
%   ARGS to the value that follows it.  A name is a char row or a string
%   scalar (MATLAB's Name=Value syntax passes names as strings); a value
%   that is a string scalar is answered as a char row, so that the checks
%   of the callers see text as char.  Odd counts, names that are not text
%   and unknown names raise 'vemo:badOption', naming WHO; in Octave the
%   message adds that Name=Value passes only the values (Octave's
%   Name=Value is an assignment) and shows the 'Name', value form.
if mod(numel(args), 2) ~= 0
  error('vemo:badOption', '%s: options come in name-value pairs.%s', who, octave_hint());
end
names = fieldnames(opts);
for k = 1:2:numel(args)
  name = text_of(args{k});
  if ~ischar(name) || isempty(name) || size(name, 1) ~= 1
    error('vemo:badOption', '%s: an option name must be a character string.%s', who, octave_hint());
  end
  hit = find(strcmpi(name, names));
  if isempty(hit)
    error('vemo:badOption', '%s: unknown option ''%s''.%s', who, name, octave_hint());
  end
  opts.(names{hit}) = text_of(args{k + 1});
end
end

function hint = octave_hint()
% In Octave, f(x, Name=value) assigns value to a variable Name and passes
% the value alone: what the caller meant, said in the refusal.
hint = '';
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  hint = [' Octave passes only the values of Name=Value arguments, not their names; ' ...
          'write each option as ''Name'', value.'];
end
end

function x = text_of(x)
% A string scalar as a char row; anything else as it is.  (The class
% string exists in MATLAB only; isa is false for it in Octave.)
if isa(x, 'string') && isscalar(x) && ~ismissing(x)
  x = char(x);
end
end
