#!/usr/bin/env bash
# Builds the module and the benchmarks (release) and prints every figure of
# BENCHMARKS.md in one run: read bandwidth, the product with K, whole
# training calls, BLIS's kernel sets against each other, the module's own
# AVX-512 product kernel against BLIS (bench/own_kernel.sh), the module against
# plain Octave and against the baseline's module (bench/baseline.sh),
# vemo_cv against the baseline's and against scikit-learn's grid search, the
# converging method's hard problems against the baseline's module, and
# peak memory.
#
#   bench/run.sh                 all processors this process may run on
#   THREADS=4 bench/run.sh       another thread count
#   QUICK=1 bench/run.sh         a small grid, to check that everything runs
#
# BUILD_DIR (default build-bench) and JOBS (default: at most 6) set the build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
threads=${THREADS:-$(nproc)}
jobs=${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
hard_quick=false
[ -n "${QUICK:-}" ] && hard_quick=true
if [ -n "${QUICK:-}" ]; then
  sizes=1000,2000; classes=2,10; buffer=512
  octave_sizes="[1000 2000]"; octave_classes="[2 10]"; reps=1; memory_n=5000
  kernel_n=2000; cv_sizes="200"; cv_methods_n=500; cv_memory_n=500
  sets_n=2000; sets_train_n=1000; sets_reps=1; target_n=1000; target_reps=1
  peer_sizes="500"; peer_reps=1
  edge_seeds=1:2; shift_seeds=7:8; shift_draws=2
  toy_seeds=11:12; lambda_sizes="[2000]"; lambda_fit_sizes="[]"
else
  sizes=2000,5000,10000; classes=2,3,10,30; buffer=2048
  octave_sizes="[2000 5000]"; octave_classes="[2 3 10 30]"; reps=3; memory_n=20000
  kernel_n=10000; cv_sizes="300 1000"; cv_methods_n=4000; cv_memory_n=4000
  sets_n=10000; sets_train_n=2500; sets_reps=7; target_n=2500; target_reps=7
  peer_sizes="2000 5000"; peer_reps=3
  edge_seeds=1:10; shift_seeds=1:10; shift_draws=10
  toy_seeds=11:30; lambda_sizes="[2000]"; lambda_fit_sizes="[20000 200000]"
fi

# The module, plain Octave's BLAS and the bench all run on the same count.
export VEMO_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMO_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" --target vemo_bench vemo_train_mex vemo_predict_mex > /dev/null
# The baseline's module, beside this build's under another name.
baseline=$(bash bench/baseline.sh)
cp "$baseline/vemo_train.mex" "$build/bench/vemo_train_before.mex"

start=$(date +%s)
echo "== $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== trainer and products (C++, BLIS inside the bench)"
"$build/bench/vemo_bench" --threads "$threads" --sizes "$sizes" --classes "$classes" \
  --buffer-mib "$buffer"
echo
echo "== BLIS kernel sets: the product with K and a default training with each (C++)"
"$build/bench/vemo_bench" --kernels-only --threads "$threads" --buffer-mib "$buffer" \
  --kernel-size "$sets_n" --kernel-train-size "$sets_train_n" --kernel-reps "$sets_reps"

echo
echo "== the module's own product kernel (AVX-512) against BLIS and the baseline dddb940 (bench/own_kernel.sh)"
BUILD_DIR="$build" THREADS="$threads" JOBS="$jobs" bash bench/own_kernel.sh

# Octave 7's harmless exit line (see the README) is filtered out.
octave() {
  (cd "$build" && octave-cli --no-gui --norc -q --path bench --eval "$1") 2>&1 |
    grep --line-buffered -v "ignoring const execution_exception"
}
echo
echo "== the module in octave-cli against tests/support/vemo_train_plain.m (median of $reps)"
octave "vemo_bench_octave (\"speed\", $octave_sizes, $octave_classes, $reps)"
echo
echo "== default training, N = $target_n: the module against plain Octave and the baseline's module ($(basename "$(dirname "$baseline")")), median of $target_reps"
octave "vemo_bench_octave (\"speed\", $target_n, [3 10], $target_reps, \"vemo_train_before\")"
echo
echo "== peak resident memory of octave-cli training on a symmetric K"
octave "vemo_bench_octave (\"memory\", $memory_n, 10)"
echo
echo "== vemo_kernel against the one-liner exp(-(sq + sq' - 2*X*X')/(2*sigma^2)), Octave's BLAS"
octave "vemo_host_bench (\"kernel\", $kernel_n, 64, $reps)"
echo
echo "== vemo_cv: share of its time inside vemo_train"
for n in $cv_sizes; do
  octave "vemo_host_bench (\"cv\", $n, 10, $reps)"
done
echo
echo "== vemo_cv: the converging method with warm starts against the schedule, and warm against cold starts"
octave "vemo_host_bench (\"cv_methods\", $cv_methods_n, 3)"
echo
echo "== vemo_cv against the baseline's ($(basename "$(dirname "$baseline")")), N = $cv_methods_n, C = 3: the same grid, folds and seed, $reps interleaved runs each"
# The baseline's vemo_cv runs in its own build folder (the current folder
# comes first on Octave's path), this tree's in $build.
bench_dir=$(cd "$build/bench" && pwd)
baseline_octave() {
  (cd "$baseline" && octave-cli --no-gui --norc -q --path "$bench_dir" --eval "$1") 2>&1 |
    grep --line-buffered -v "ignoring const execution_exception"
}
before_runs=() after_runs=()
for r in $(seq "$reps"); do
  before_runs+=("$(baseline_octave "vemo_cv_timed (\"gram\", $cv_methods_n, 3)")")
  after_runs+=("$(octave "vemo_cv_timed (\"gram\", $cv_methods_n, 3)")")
done
median_of() { printf '%s\n' "$@" | awk '{print $2}' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
before=$(median_of "${before_runs[@]}")
after=$(median_of "${after_runs[@]}")
printf '  %-10s %8s s   %s\n' "baseline" "$before" "$(printf '%s\n' "${before_runs[@]}" | tail -1 | cut -d' ' -f3-)"
printf '  %-10s %8s s   %s\n' "this tree" "$after" "$(printf '%s\n' "${after_runs[@]}" | tail -1 | cut -d' ' -f3-)"
awk -v a="$after" -v b="$before" 'BEGIN {printf "  this tree / baseline %.3f\n", a / b}'
echo "  and with each version's own defaults, grids included (this tree's extended where their end is chosen):"
before_runs=() after_runs=()
for r in $(seq "$reps"); do
  before_runs+=("$(baseline_octave "vemo_cv_timed (\"defaults\", $cv_methods_n, 3)")")
  after_runs+=("$(octave "vemo_cv_timed (\"defaults\", $cv_methods_n, 3)")")
done
before=$(median_of "${before_runs[@]}")
after=$(median_of "${after_runs[@]}")
printf '  %-10s %8s s   %s\n' "baseline" "$before" "$(printf '%s\n' "${before_runs[@]}" | tail -1 | cut -d' ' -f3-)"
printf '  %-10s %8s s   %s\n' "this tree" "$after" "$(printf '%s\n' "${after_runs[@]}" | tail -1 | cut -d' ' -f3-)"
awk -v a="$after" -v b="$before" 'BEGIN {printf "  this tree / baseline %.3f\n", a / b}'
echo
echo "== the converging method's hard problems, Tolerance 1e-6, against the baseline's module ($(basename "$(dirname "$baseline")"))"
octave "hard_table (\"$PWD\", $hard_quick)"
echo
echo "== vemo_cv against scikit-learn's GridSearchCV(SVC), the same 5 widths x 8 lambda and 5 folds (bench/cv_problem.py), median of $peer_reps"
problems=$(mktemp -d)
for n in $peer_sizes; do
  /usr/bin/python3 bench/cv_problem.py "$n" "$problems/cv_$n.txt"
  vemo_line=$(octave "vemo_cv_timed (\"points\", \"$problems/cv_$n.txt\", $peer_reps)")
  echo "  N = $n: $vemo_line"
  OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 bench/sklearn_cv.py "$problems/cv_$n.txt" "$peer_reps" "$threads" |
    tee "$problems/sklearn_$n.txt" | sed 's/^/  /'
  vemo_s=$(echo "$vemo_line" | awk '{print $2}')
  awk -v v="$vemo_s" '/probability=True/ {t = $2} /probability=False/ {f = $2}
    END {printf "  N = %s: SVC(probability=True) / vemo_cv %.2f, SVC(probability=False) / vemo_cv %.2f\n", n, t / v, f / v}' \
    n="$n" "$problems/sklearn_$n.txt"
done
rm -rf "$problems"
echo
echo "== vemo_cv on raw points over 5 widths x 8 lambda: peak resident memory"
octave "vemo_host_bench (\"cv_memory\", $cv_memory_n, 8)"
echo
echo "== the digits with a linear kernel, lambda by vemo_cv"
octave "vemo_host_bench (\"cv_digits\", \"$PWD\")"
echo
echo "== vemo_cv's grids: vemo:gridEdge warnings of the README's lines over s = $edge_seeds and of the demos"
VEMO_BUILD_DIR=$(cd "$build" && pwd) octave "vemo_host_bench (\"grid_edges\", \"$PWD\", $edge_seeds)"
echo
echo "== how strongly to weight: the shift demos with 'Flatten' 'auto' against gamma 0 and 1"
VEMO_BUILD_DIR=$(cd "$build" && pwd) octave "vemo_host_bench (\"flatten\", \"$PWD\", $shift_seeds, $shift_draws)"
echo
echo "== how strongly to weight: the toy of importance-weighted cross-validation over seeds $toy_seeds"
octave "iwcv_toy (\".\", $toy_seeds)"
echo
# vemo_cv's choice at N = 20000 and 200000 takes most of an hour: its own
# run (BENCHMARKS.md); here vemo_fit alone at those sizes.
echo "== vemo_fit's default lambda 0.1 / N against vemo_cv's choice (and 0.03, 0.3, 1 and 10 over N; at N = $lambda_fit_sizes vemo_fit alone)"
octave "default_lambda (\".\", $lambda_sizes, [0.03 0.1 0.3 1 10])"
octave "default_lambda (\".\", $lambda_fit_sizes, [0.03 0.1 0.3 1 10], false)"
echo
echo "== models on centres: accuracy against the exact model, N = 200000 stored and in blocks, the scikit-learn peer (SCALE=1: N = 1000000 too)"
octave "centres_bench (\".\")"
echo
echo "== took $(( $(date +%s) - start )) s"
