## A stand-in for MATLAB's string class, which Octave lacks: just enough of
## it (a column of texts, indexing, char, cellstr, ismissing) for the
## label and option paths that test isa (x, "string").
classdef string
  properties
    text = {};
  endproperties
  methods
    function s = string (x)
      if (nargin > 0)
        s.text = cellstr (x)(:);
      endif
    endfunction
    function varargout = size (s, varargin)
      [varargout{1:max (1, nargout)}] = size (s.text, varargin{:});
    endfunction
    function n = numel (s, varargin)
      n = numel (s.text);
    endfunction
    function tf = isscalar (s)
      tf = numel (s.text) == 1;
    endfunction
    function tf = ismissing (s)
      tf = false (size (s.text));
    endfunction
    function c = char (s)
      c = char (s.text);
    endfunction
    function c = cellstr (s)
      c = s.text;
    endfunction
    function r = subsref (s, idx)
      if (! strcmp (idx(1).type, "()"))
        error ("string stand-in: only () indexing");
      endif
      r = string (s.text(idx(1).subs{:}));
    endfunction
  endmethods
endclassdef
