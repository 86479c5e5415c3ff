## failures = run_cases (cases, varargin)
##
## Runs each case of a test file, a handle to one of its subfunctions that
## takes the file's fixtures (varargin) and answers a cell of failure texts,
## and prefixes every failure with the case's name, so that a failure says
## which case it came from.  A case that raises an error is a failure of
## that case, and the cases after it still run.
function failures = run_cases (cases, varargin)
  failures = {};
  for i = 1:numel (cases)
    name = regexprep (func2str (cases{i}), '^@', '');
    try
      found = cases{i} (varargin{:});
    catch e
      found = {sprintf("raised %s: %s", e.identifier, e.message)};
    end_try_catch
    failures = [failures, cellfun(@(text) [name ": " text], found, "UniformOutput", false)];
  endfor
endfunction
