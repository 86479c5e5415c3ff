## memory_sweep (build_dir, entry, limit_kb)
##
## The child of memory_limit_test.sh, for one entry: "schedule" and
## "converge" (vemo_train by either method) or "predict" (vemo_predict).
## Loads the modules and makes a problem whose product BLIS packs (260
## classes on 260 samples: with fewer than 256 classes it multiplies
## without packing). Without limit_kb it prints its peak address space
## ("peak <kB>") and ends. With limit_kb, the address-space limit it runs
## under (ulimit -v), it fills that space with a ballast up to a headroom,
## calls the entry once, and repeats with 1 MB more headroom each time: one
## line per call, "<headroom kB> <outcome>" (trained, the module's refusal
## vemo:outOfMemory, or Octave's own error), until a call trains, then
## "done".
function memory_sweep (build_dir, entry, limit_kb)
  addpath (build_dir);
  ## Loaded before any limit: each refuses the missing inputs at once.
  evalc ("vemo_train ();", "");
  evalc ("vemo_predict ();", "");
  N = 260;
  C = 260;
  t = (1:N).';
  K = exp (-((t - t.') / 40) .^ 2);
  y = mod (t - 1, C) + 1;
  A = sin (0.37 * reshape (0:C*N-1, C, N)) / N;
  quiet = struct ("Quiet", true);
  if (nargin < 3)
    printf ("peak %d\n", status_kb ("VmPeak"));
    return;
  endif
  for headroom = 0:1024:64*1024
    ballast = zeros (max (0, floor ((limit_kb - status_kb ("VmSize") - headroom) * 1024 / 8)), 1);
    try
      switch (entry)
        case "schedule"
          [~, info] = vemo_train (K, y, 1e-2, 1, [], quiet);
        case "converge"
          [~, info] = vemo_train (K, y, 1e-2, 1, [], setfield (quiet, "Method", "converge"));
        case "predict"
          [~, ~, info] = vemo_predict (A, K, quiet);
      endswitch
      if (strcmp (info.status, "refused"))
        outcome = info.identifier;
      else
        outcome = "trained";
      endif
    catch err
      outcome = ["octave " err.message];
    end_try_catch
    clear ballast;
    printf ("%d %s\n", headroom, outcome);
    fflush (stdout);
    if (strcmp (outcome, "trained"))
      break;
    endif
  endfor
  printf ("done\n");
endfunction

## A figure of /proc/self/status, in kB.
function kb = status_kb (name)
  kb = str2double (regexp (fileread ("/proc/self/status"), [name ":\\s*(\\d+)"], "tokens", "once"){1});
endfunction
