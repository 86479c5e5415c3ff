## check_octave_package (tarball, work)
##
## pkg install of the package file into prefixes and package lists under the
## directory work, then pkg load, a training and a prediction, help, and
## pkg uninstall, which must leave nothing behind.
function check_octave_package (tarball, work)
  failures = {};
  prefix = fullfile (work, "prefix");
  pkg ("prefix", prefix, fullfile (work, "archprefix"));
  pkg ("local_list", fullfile (work, "local_list"));
  pkg ("global_list", fullfile (work, "global_list"));

  pkg ("install", "-local", tarball);
  installed = pkg ("list");
  if (numel (installed) != 1 || ! strcmp (installed{1}.name, "vemo"))
    failures{end+1} = "pkg list does not show vemo alone after pkg install";
  endif

  pkg ("load", "vemo");
  where = which ("vemo_train");
  if (! strncmp (where, prefix, numel (prefix)) || ! strcmp (where(end-3:end), ".mex"))
    failures{end+1} = sprintf ("vemo_train resolves to %s, not to the installed module", where);
  endif

  ## Every function the package lists is on the path.
  index = fileread (fullfile (prefix, sprintf ("vemo-%s", pkg_version (installed)), "packinfo", "INDEX"));
  listed = regexp (index, "(?m)^ +([^\n]*)$", "tokens");
  listed = strsplit (strtrim (strjoin (cellfun (@(t) t{1}, listed, "uniformoutput", false), " ")));
  for i = 1:numel (listed)
    if (! any (exist (listed{i}) == [2, 3]))
      failures{end+1} = sprintf ("%s is listed in INDEX but not on the path", listed{i});
    endif
  endfor
  if (! any (strcmp (listed, "vemo_train")) || ! any (strcmp (listed, "vemo_predict")))
    failures{end+1} = "INDEX does not list vemo_train and vemo_predict";
  endif

  ## Two clouds of points, classes 1 and 2, and two new points near each.
  X = [0.1 * (1:20)' + 1, 0.05 * (20:-1:1)' + 1; -0.1 * (1:20)' - 1, -0.05 * (1:20)' - 1];
  y = [ones(20, 1); 2 * ones(20, 1)];
  Xt = [1.5 1.2; 2 1.5; -1.5 -1.2; -2 -1.5];
  rbf = @(A, B) exp (-max (sum (A .^ 2, 2) + sum (B .^ 2, 2)' - 2 * A * B', 0) / 2);
  ## The package's .m functions and their private helpers work too.
  K = vemo_kernel (X, X, "rbf");
  if (! isequal (size (K), [40, 40]) || ! isequal (K, K'))
    failures{end+1} = "vemo_kernel of the installed package gave no symmetric 40 x 40 matrix";
  endif
  alpha = vemo_train (rbf (X, X), y);
  [P, classes] = vemo_predict (alpha, rbf (X, Xt));
  if (! isequal (size (alpha), [2, 40]))
    failures{end+1} = sprintf ("vemo_train returned a %d x %d result", rows (alpha), columns (alpha));
  elseif (! isequal (classes, [1 1 2 2]) || any (abs (sum (P, 1) - 1) > 1e-12))
    failures{end+1} = sprintf ("vemo_predict gave the classes %s", mat2str (classes));
  endif

  text = evalc ("help vemo_train");
  if (isempty (strfind (text, "ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA, NEWTON, WEIGHTS)")))
    failures{end+1} = "help vemo_train does not show the help text";
  endif
  text = evalc ("help vemo");
  if (isempty (strfind (text, "Importance-weighted multiclass kernel logistic regression")) ...
      || ! any (strcmp (listed, "vemo")))
    failures{end+1} = "help vemo does not show the overview, or INDEX does not list it";
  endif

  ## The toolbox's own suite, from the installed package.
  [out, ok] = evalc_suite ();
  if (! ok || isempty (strfind (out, "vemo_test: module: ok")))
    failures{end+1} = sprintf ("vemo_test of the installed package failed:\n%s", out);
  endif
  if (! strncmp (which ("vemo_test"), prefix, numel (prefix)))
    failures{end+1} = sprintf ("vemo_test resolves to %s, not to the installed package", which ("vemo_test"));
  endif

  ## A demo takes the modules of the loaded package when VEMO_BUILD_DIR is
  ## not set.
  setenv ("VEMO_BUILD_DIR", "");
  examples = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "examples");
  addpath (examples);
  out = evalc ("digits_demo ()");
  rmpath (examples);
  if (isempty (strfind (out, "test accuracy")))
    failures{end+1} = sprintf ("digits_demo with the package loaded printed \"%s\"", strtrim (out));
  endif

  pkg ("unload", "vemo");
  pkg ("uninstall", "-local", "vemo");
  if (! isempty (pkg ("list")))
    failures{end+1} = "pkg list still shows a package after pkg uninstall";
  endif
  if (exist ("vemo_train") != 0)
    failures{end+1} = "vemo_train is still callable after pkg uninstall";
  endif
  left = dir (prefix);
  left = setdiff ({left.name}, {".", ".."});
  if (! isempty (left))
    failures{end+1} = sprintf ("pkg uninstall left %s in the prefix", strjoin (left, ", "));
  endif

  report (failures);
endfunction

function [out, ok] = evalc_suite ()
  ok = false;
  out = evalc ("ok = vemo_test ();");
endfunction

function v = pkg_version (installed)
  v = "";
  if (! isempty (installed))
    v = installed{1}.version;
  endif
endfunction
