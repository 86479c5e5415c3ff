#!/usr/bin/env bash
# Training and product times on a quiet machine, beside P/4 and P/2 busy
# processes (P: the processors this shell may run on), and right after a
# product in Octave with its own multithreaded BLAS:
#
#   bench/load.sh             N = 2000, 5000, 10000; C = 3, 10
#   QUICK=1 bench/load.sh     N = 2000 only, to check that everything runs
#
# Each busy process is a shell loop bounded by `timeout`, ended by its
# process id when its level is done. The module runs with its default
# thread policy; Octave's BLAS with its own default (every processor).
# BUILD_DIR (default build-bench) and JOBS (default: at most 6) set the build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
jobs=${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
P=$(nproc)
if [ -n "${QUICK:-}" ]; then
  sizes=2000; octave_sizes="[2000]"
else
  sizes=2000,5000,10000; octave_sizes="[2000 5000 10000]"
fi
reps=${REPS:-5}
plain_reps=${PLAIN_REPS:-1}
unset VEMO_NUM_THREADS OMP_NUM_THREADS BLIS_NUM_THREADS OPENBLAS_NUM_THREADS

if [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMO_BENCH=ON > /dev/null
  cmake --build "$build" -j "$jobs" --target vemo_bench vemo_train_mex > /dev/null
fi
cp bench/*.m tests/support/vemo_train_plain.m tests/support/training_objective.m tests/support/gram_problem.m "$build/bench/"

busy=()
start_busy() {
  for _ in $(seq 1 "$1"); do
    timeout 1800 sh -c 'while :; do :; done' &
    busy+=("$!")
  done
}
stop_busy() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  busy=()
}
trap stop_busy EXIT

octave() {
  (cd "$build" && octave-cli --no-gui --norc -q --path bench --eval "$1") 2>&1 |
    grep --line-buffered -v "ignoring const execution_exception"
}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== nproc $P, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== one product alpha*K as the trainer makes it (median ms)"
for level in 0 $(( P / 4 )) $(( P / 2 )); do
  start_busy "$level"
  sleep 1
  echo "-- $level busy"
  "$build/bench/vemo_bench" --products-only --sizes "$sizes" --classes 3,10 --buffer-mib 512 | grep -E '^ +[0-9]+ +[0-9]+ \|'
  stop_busy
done
echo
echo "== training in octave-cli: module (median of $reps) and vemo_train_plain (median of $plain_reps)"
printf "%-14s %6s %4s | %9s %9s %9s\n" "load" "N" "C" "module s" "plain s" "plain/mod"
for level in 0 $(( P / 4 )) $(( P / 2 )); do
  start_busy "$level"
  sleep 1
  octave "vemo_bench_load ('$level busy', $octave_sizes, [3 10], $reps, $plain_reps, false)"
  stop_busy
done
octave "vemo_bench_load ('after product', $octave_sizes, [3 10], $reps, $plain_reps, true)"
