## test_kernels (build_dir)
##
## BLIS_ARCH_TYPE, the variable by which BLIS lets the environment pick its
## kernels, changes nothing the modules compute: child processes with it set
## to other valid sets and to values BLIS itself aborts on (out of range,
## text) train and predict the same alpha and P, bit for bit, as one without
## it, and report the same kernels; none of them aborts.
function test_kernels (build_dir)
  stmt = [ ...
    "t = (1:90)'; X = [sin(0.7 * t), cos(1.1 * t) + 0.3 * mod(t, 3)]; y = mod (t, 3) + 1;\n" ...
    "K = exp (-(sum (X.^2, 2) + sum (X.^2, 2)' - 2 * (X * X')) / 2);\n" ...
    "[a, info] = vemo_train (K, y);\n" ...
    "P = vemo_predict (a, K(:, 1:7));\n" ...
    "d = vemo_train ('defaults');\n" ...
    "printf ('kernels %s %s\\n', d.kernels, info.kernels);\n" ...
    "printf ('bits %s\\n', num2hex ([a(:); P(:)])');\n"];
  failures = {};
  [status, plain, err] = run_octave_child (build_dir, stmt);
  kernels = regexp (plain, "kernels (\\S+) (\\S+)", "tokens", "once");
  if (status != 0 || isempty (kernels) || ! strcmp (kernels{1}, kernels{2}) ...
      || isempty (strfind (plain, "bits ")))
    failures{end+1} = sprintf ("without BLIS_ARCH_TYPE: status %d, output \"%s\", errors \"%s\"", ...
                               status, strtrim (plain), strtrim (err));
  endif
  ## 3 and 0 are BLIS's numbers of its haswell and skx sets (skx needs
  ## AVX-512); 99 is past its last; BLIS reads text as 0.
  for value = {"3", "0", "99", "zen3"}
    setenv ("BLIS_ARCH_TYPE", value{1});
    [status, out, err] = run_octave_child (build_dir, stmt);
    unsetenv ("BLIS_ARCH_TYPE");
    if (status != 0 || ! strcmp (out, plain))
      failures{end+1} = sprintf ("BLIS_ARCH_TYPE=%s: status %d, output differs: \"%s\", errors \"%s\"", ...
                                 value{1}, status, strtrim (out), strtrim (err));
    endif
  endfor
  report (failures);
endfunction
