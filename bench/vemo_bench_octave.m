## vemo_bench_octave ("speed", sizes, classes, reps [, before])
## vemo_bench_octave ("memory", N, C)
##
## Run from the build tree's top folder (where vemo_train.mex is) with this
## folder on the path.  "speed" times the module against vemo_train_plain on
## the same Gram matrices (reps interleaved runs each, medians); with
## before, the name of another build's module on the path (bench/run.sh
## copies the baseline's vemo_train.mex as vemo_train_before.mex), that
## module too, interleaved with the others.  "memory" reports the resident
## memory of this process holding an N x N Gram matrix and its peak while
## the module trains on it.
function vemo_bench_octave (mode, varargin)
  switch (mode)
    case "speed"
      speed (varargin{:});
    case "memory"
      memory (varargin{:});
    otherwise
      error ("vemo_bench_octave: unknown mode %s", mode);
  endswitch
endfunction

function speed (sizes, classes, reps, before = "")
  d = vemo_train ("defaults");
  printf ("Octave %s, BLAS loaded: %s; module kernels %s\n", version (), blas_libraries (), d.kernels);
  printf ("%6s %4s | %10s %10s %9s | %9s", "N", "C", "module s", "plain s", "plain/mod", "max|diff|");
  if (! isempty (before))
    printf (" | %10s %9s", "before s", "bef/mod");
  endif
  printf ("\n");
  for N = sizes
    for C = classes
      [K, labels] = gram_problem (N, C);
      t_module = t_plain = t_before = zeros (1, reps);
      for r = 1:reps
        tic; a_module = vemo_train (K, labels); t_module(r) = toc;
        tic; a_plain = vemo_train_plain (K, labels); t_plain(r) = toc;
        if (! isempty (before))
          tic; feval (before, K, labels); t_before(r) = toc;
        endif
      endfor
      diff = max (abs (a_module(:) - a_plain(:))) / max (abs (a_plain(:)));
      printf ("%6d %4d | %10.3f %10.3f %9.2f | %9.1e", N, C, median (t_module),
              median (t_plain), median (t_plain ./ t_module), diff);
      if (! isempty (before))
        printf (" | %10.3f %9.2f", median (t_before), median (t_before ./ t_module));
      endif
      printf ("\n");
      fflush (stdout);
    endfor
  endfor
endfunction

function memory (N, C)
  [K, labels] = gram_problem (N, C);
  k_mib = 8 * N ^ 2 / 2 ^ 20;
  built_peak = status_kib ("VmHWM");
  reset_peak ();
  holding = status_kib ("VmRSS");
  tic; alpha = vemo_train (K, labels); t = toc;
  training_peak = status_kib ("VmHWM");
  extra = (training_peak - holding) / 1024;
  printf ("N = %d, C = %d: K is %.1f MiB; training took %.1f s\n", N, C, k_mib, t);
  printf ("  resident, holding K:        %9.1f MiB\n", holding / 1024);
  printf ("  peak while training:        %9.1f MiB\n", training_peak / 1024);
  printf ("  training's extra peak:      %9.1f MiB = %.2f%% of K\n", extra,
          100 * extra / k_mib);
  printf ("  (peak while building K:     %9.1f MiB)\n", built_peak / 1024);
  printf ("  result %d x %d, all finite: %d\n", rows (alpha), columns (alpha),
          all (isfinite (alpha(:))));
endfunction

## The BLAS libraries mapped into this process, with symbolic links resolved.
function names = blas_libraries ()
  maps = strsplit (fileread ("/proc/self/maps"), "\n");
  libs = {};
  for i = 1:numel (maps)
    path = regexp (maps{i}, "(/\\S*(blas|blis)\\S*)$", "tokens", "once");
    if (! isempty (path))
      [~, real] = system (["readlink -f '" path{1} "'"]);
      libs{end+1} = strtrim (real);
    endif
  endfor
  names = strjoin (unique (libs), ", ");
endfunction
