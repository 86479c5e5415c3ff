## A stand-in for MATLAB's categorical class, which Octave lacks: a column
## of category names with its list of categories and whether it is
## ordinal, indexing, cellstr, categories, isundefined and isordinal, for
## the label paths that test isa (x, "categorical").
classdef categorical
  properties
    text = {};
    cats = {};
    ordinal = false;
  endproperties
  methods
    function c = categorical (x, cats, name, value)
      c.text = cellstr (x)(:);
      if (nargin < 2)
        cats = unique (c.text);
      endif
      c.cats = cats(:);
      if (nargin == 4 && strcmp (name, "Ordinal"))
        c.ordinal = value;
      endif
    endfunction
    function varargout = size (c, varargin)
      [varargout{1:max (1, nargout)}] = size (c.text, varargin{:});
    endfunction
    function n = numel (c, varargin)
      n = numel (c.text);
    endfunction
    function tf = isundefined (c)
      tf = ! ismember (c.text, c.cats);
    endfunction
    function r = categories (c)
      r = c.cats;
    endfunction
    function tf = isordinal (c)
      tf = c.ordinal;
    endfunction
    function r = cellstr (c)
      r = c.text;
    endfunction
    function r = subsref (c, idx)
      if (! strcmp (idx(1).type, "()"))
        error ("categorical stand-in: only () indexing");
      endif
      r = c;
      r.text = c.text(idx(1).subs{:});
    endfunction
  endmethods
endclassdef
