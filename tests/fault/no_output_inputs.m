## no_output_inputs (nargs)
##
## Calls the module with fewer than two inputs, which it refuses without
## setting a result, and checks that the host carries on: asking for a
## result is an ordinary Octave error, not a crash.  Prints
## "ok no-output inputs <nargs>" when it passed.
function no_output_inputs (nargs)
  args = {eye(3)}(1:nargs);
  printed = evalc ("vemo_train (args{:});");
  assert (printed, "");
  try
    result = vemo_train (args{:});
    error ("no_output_inputs: a result was set");
  catch err
    assert (isempty (strfind (err.message, "a result was set")), err.message);
  end_try_catch
  printf ("ok no-output inputs %d\n", nargs);
endfunction
