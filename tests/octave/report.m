## report (failures)
##
## Prints every failure and raises an error when there is any, so that
## octave-cli exits with a non-zero status and CTest marks the test failed.
function report (failures)
  if (isempty (failures))
    printf ("ok\n");
    return;
  endif
  fprintf (stderr, "FAIL: %s\n", failures{:});
  error ("%d check(s) failed", numel (failures));
endfunction
