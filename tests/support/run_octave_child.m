## [status, out, err] = run_octave_child (path_dir, stmt)
##
## Runs the Octave statements stmt in a new octave-cli with path_dir on its
## path, killed after two minutes (SIGKILL 5 s later, should it not end); answers the exit status, the standard
## output and the standard error (without the line Octave 7 prints at exit
## after it loaded a MEX file).
function [status, out, err] = run_octave_child (path_dir, stmt)
  script = [tempname() ".m"];
  err_file = [tempname() ".err"];
  fid = fopen (script, "w");
  fprintf (fid, "addpath ('%s');\n", path_dir);
  fprintf (fid, "%s\n", stmt);
  fclose (fid);
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  cmd = sprintf ("timeout -k 5 120 '%s' --norc --no-window-system --quiet '%s' 2>'%s'", ...
                 octave, script, err_file);
  [status, out] = system (cmd);
  err = fileread (err_file);
  err = strrep (err, "error: ignoring const execution_exception& while preparing to exit\n", "");
  delete (script);
  delete (err_file);
endfunction
