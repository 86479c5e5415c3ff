#!/usr/bin/env bash
# The landmark preconditioner's figures (BENCHMARKS.md): vemo_cv on the
# bench's Gram matrix (N = 4000, C = 3) against a baseline's, the converging
# method's hard problems (bench/hard_table.m) against the baseline's module,
# and vemo_cv against scikit-learn's grid search at N = 2000 and 5000
# (bench/cv_problem.py, bench/sklearn_cv.py), in one run.
#
#   bench/preconditioner.sh [baseline commit, default dddb940]
#   THREADS=13 REPS=3 bench/preconditioner.sh
#   SKIP_CV=1, SKIP_HARD=1, SKIP_PEER=1 leave a part out; BASELINE_DIR names
#   a baseline build folder made already.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
threads=${THREADS:-$(nproc)}
reps=${REPS:-3}
export VEMO_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMO_BENCH=ON > /dev/null
cmake --build "$build" -j 6 --target vemo_train_mex vemo_predict_mex > /dev/null
baseline=${BASELINE_DIR:-$(bash bench/baseline.sh "${1:-dddb940}")}
cp "$baseline/vemo_train.mex" "$build/bench/vemo_train_before.mex"
echo "== $(date -u '+%Y-%m-%d %H:%M UTC') $(git rev-parse --short HEAD) against $(basename "$(dirname "$baseline")"), threads $threads, nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
octave() {
  (cd "$build" && octave-cli --no-gui --norc -q --path bench --eval "$1") 2>&1 |
    grep --line-buffered -v "ignoring const execution_exception"
}
bench_dir=$(cd "$build/bench" && pwd)
baseline_octave() {
  (cd "$baseline" && octave-cli --no-gui --norc -q --path "$bench_dir" --eval "$1") 2>&1 |
    grep --line-buffered -v "ignoring const execution_exception"
}
median_of() { printf '%s\n' "$@" | awk '{print $2}' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
if [ -z "${SKIP_CV:-}" ]; then
  for mode in gram defaults; do
    echo "== vemo_cv_timed (\"$mode\", 4000, 3), $reps interleaved runs each"
    before_runs=() after_runs=()
    for r in $(seq "$reps"); do
      before_runs+=("$(baseline_octave "vemo_cv_timed (\"$mode\", 4000, 3)")")
      after_runs+=("$(octave "vemo_cv_timed (\"$mode\", 4000, 3)")")
    done
    printf '  baseline  %s\n' "${before_runs[@]}"
    printf '  this tree %s\n' "${after_runs[@]}"
    before=$(median_of "${before_runs[@]}")
    after=$(median_of "${after_runs[@]}")
    awk -v a="$after" -v b="$before" 'BEGIN {printf "  median: baseline %.3f s, this tree %.3f s, this tree / baseline %.3f\n", b, a, a / b}'
  done
fi
if [ -z "${SKIP_HARD:-}" ]; then
  echo "== hard_table"
  octave "hard_table (\"$PWD\", false)"
fi
if [ -z "${SKIP_PEER:-}" ]; then
  echo "== vemo_cv against scikit-learn (bench/cv_problem.py), median of $reps"
  problems=$(mktemp -d)
  for n in 2000 5000; do
    /usr/bin/python3 bench/cv_problem.py "$n" "$problems/cv_$n.txt"
    vemo_line=$(octave "vemo_cv_timed (\"points\", \"$problems/cv_$n.txt\", $reps)")
    echo "  N = $n: $vemo_line"
    base_line=$(baseline_octave "vemo_cv_timed (\"points\", \"$problems/cv_$n.txt\", $reps)")
    echo "  N = $n, baseline: $base_line"
    OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 bench/sklearn_cv.py "$problems/cv_$n.txt" "$reps" "$threads" |
      tee "$problems/sklearn_$n.txt" | sed 's/^/  /'
    vemo_s=$(echo "$vemo_line" | awk '{print $2}')
    base_s=$(echo "$base_line" | awk '{print $2}')
    awk -v v="$vemo_s" -v b="$base_s" '/probability=False/ {f = $2}
      END {printf "  N = %s: SVC(probability=False) / vemo_cv %.2f, / the baseline'"'"'s vemo_cv %.2f\n", n, f / v, f / b}' \
      n="$n" "$problems/sklearn_$n.txt"
  done
  rm -rf "$problems"
fi
