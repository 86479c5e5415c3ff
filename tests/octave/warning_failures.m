## failures = warning_failures (name, fn, cases)
##
## Calls fn with the arguments of each row {what, args, identifier} of
## cases, with the warning of that identifier turned into an error, and
## answers a failure text for every call that does not warn with it.  An
## empty identifier means the call must warn of nothing (and succeed).
function failures = warning_failures (name, fn, cases)
  failures = {};
  for i = 1:rows (cases)
    [what, args, id] = cases{i, :};
    if (isempty (id))
      lastwarn ("");
      try
        fn (args{:});
        [msg, got] = lastwarn ();
        if (! isempty (msg))
          failures{end+1} = sprintf ("%s, %s: warned %s (%s), expected no warning", name, what, got, msg);
        endif
      catch e
        failures{end+1} = sprintf ("%s, %s: error %s (%s), expected none", name, what, e.identifier, e.message);
      end_try_catch
      continue;
    endif
    state = warning ("query", id);
    warning ("error", id);
    try
      fn (args{:});
      failures{end+1} = sprintf ("%s, %s: no warning, expected %s", name, what, id);
    catch e
      if (! strcmp (e.identifier, id))
        failures{end+1} = sprintf ("%s, %s: error %s (%s), expected the warning %s", name, what, ...
                                   e.identifier, e.message, id);
      endif
    end_try_catch
    warning (state.state, id);
  endfor
endfunction
