## test_bad_inputs (build_dir)
##
## Bad inputs must leave the host alive: each call runs in a child
## octave-cli, which must finish (within a time limit), exit with status 0
## and print the line it prints after the call.  A crash of the module
## kills only the child and shows here as a failure.  Too few inputs: the
## module writes "Error: \n" to the process's standard error and sets no
## output, so assigning the result raises an Octave error.
function test_bad_inputs (build_dir)
  ## description, Octave statements run in the child (K, y are defined)
  calls = {
    "sparse Gram matrix", "r = vemo_train (sparse (K), y);"
    "single Gram matrix", "r = vemo_train (single (K), y);"
    "int32 Gram matrix", "r = vemo_train (int32 (K), y);"
    "complex Gram matrix", "r = vemo_train (complex (K, K), y);"
    "empty Gram matrix", "r = vemo_train ([], []);"
    "empty labels", "r = vemo_train (K, []);"
    "NaN labels", "r = vemo_train (K, NaN (rows (K), 1));"
    "struct inputs", "r = vemo_train (struct ('a', K), struct ('b', y));"
    "empty optional inputs", "r = vemo_train (K, y, [], [], []);"
    "function handle as lambda", "r = vemo_train (K, y, @sin);"
    "NaN and Inf in the Gram matrix", "K(2, 3) = NaN; K(3, 2) = Inf; r = vemo_train (K, y); r = 0;"
    "NaN weights", "r = vemo_train (K, y, 0.01, 3, NaN (rows (K), 1)); r = 0;"
  };
  prelude = "K = exp (-abs ((1:6)' - (1:6)) / 2); y = [1; 2; 1; 2; 1; 2];\n";
  failures = {};
  for i = 1:rows (calls)
    [what, stmt] = calls{i, :};
    [status, out, err] = run_octave_child (build_dir, [prelude stmt " printf ('survived %s\\n', mat2str (r));"]);
    if (status != 0 || isempty (strfind (out, "survived 0")))
      failures{end+1} = sprintf ("%s: child exit status %d, output \"%s\", errors \"%s\"", ...
                                 what, status, strtrim (out), strtrim (err));
    endif
  endfor

  ## Too few inputs, with and without an output requested.
  stmt = ["try, a = vemo_train (K); catch e, printf ('caught: %s\\n', e.message); end\n" ...
          "vemo_train ();\n" ...
          "printf ('survived\\n');"];
  [status, out, err] = run_octave_child (build_dir, [prelude stmt]);
  if (status != 0 || isempty (strfind (out, "caught: ")) || isempty (strfind (out, "survived")))
    failures{end+1} = sprintf ("too few inputs: child exit status %d, output \"%s\"", ...
                               status, strtrim (out));
  endif
  if (! strcmp (err, "Error: \nError: \n"))
    failures{end+1} = sprintf ("too few inputs: standard error \"%s\", expected \"Error: \\nError: \\n\"", ...
                               undo_string_escapes (err));
  endif

  report (failures);
endfunction
