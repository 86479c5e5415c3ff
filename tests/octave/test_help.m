## test_help (build_dir)
##
## The help file beside the module: "help vemo_train" shows its text while
## the name still calls the compiled module, and the help file alone (the
## module not built or not on the path) fails with an error that says so.
## "help vemo" shows the overview, which names every function.
function test_help (build_dir)
  addpath (build_dir);
  failures = {};

  text = evalc ("help vemo_train");
  wanted = {
    "ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA, NEWTON, WEIGHTS)"
    "Default 0.01."
    "Default 3."
    "Default 1/N for every point."
    "10 gradient steps"
    "at most 500 passes"
    "shorter than 0.001"
    "[P, CLASSES] = vemo_predict(ALPHA, KT)"
    "1 x 1 zero"
    "[ALPHA, INFO] = VEMO_TRAIN(...)"
    "step_rejected"
    "LAMBDA(1); the others are not looked at"
    "NEWTON(1).  The method 'converge' does not read it."
  };
  for i = 1:numel (wanted)
    if (isempty (strfind (text, wanted{i})))
      failures{end+1} = sprintf ("help vemo_train does not show \"%s\"", wanted{i});
    endif
  endfor

  text = evalc ("help vemo");
  for name = {"vemo_weights", "vemo_kernel", "vemo_fit", "vemo_cv", "vemo_classify", "vemo_train", "vemo_predict", "vemo_test"}
    if (isempty (regexp (text, ["\\n +" name{1} " +- "], "once")))
      failures{end+1} = sprintf ("help vemo does not list %s", name{1});
    endif
  endfor
  if (isempty (strfind (text, "Importance-weighted multiclass kernel logistic regression")))
    failures{end+1} = "help vemo does not show the overview";
  endif

  [~, ~, ext] = fileparts (which ("vemo_train"));
  if (! strcmp (ext, ".mex"))
    failures{end+1} = sprintf ("vemo_train resolves to %s, not to the module", which ("vemo_train"));
  endif

  ## The help file on its own, in a directory without the module.
  lonely = tempname ();
  mkdir (lonely);
  copyfile (fullfile (build_dir, "vemo_train.m"), lonely);
  [status, out] = run_octave_child (lonely, ...
      "try, vemo_train (eye (3), [1; 2; 2]); catch e, printf ('%s\\n', e.message); end");
  confirm_recursive_rmdir (false, "local");
  rmdir (lonely, "s");
  if (status != 0 || isempty (strfind (out, "compiled module vemo_train.mexa64 (MATLAB) or vemo_train.mex (Octave) is not on the path")))
    failures{end+1} = sprintf ("the help file alone: status %d, output \"%s\"", status, strtrim (out));
  endif

  report (failures);
endfunction
