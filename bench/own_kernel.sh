#!/usr/bin/env bash
# The figures of the module's own product kernel (trainer/blas/avx512_product.h)
# in one run: the product with K by BLIS's zen kernels as the trainer runs
# them (the code of dddb940's products, unchanged), the single pass and the
# half read; converging trainings in C++ with the module's choice against
# BLIS forced; and converging trainings through the modules in octave-cli:
# this build's, its copy forced onto BLIS's zen kernels for every product
# (tests/gateway: vemo_train_zen) and the baseline's, taking turns.
#
#   bench/own_kernel.sh            all processors this process may run on
#   THREADS=13 bench/own_kernel.sh another thread count
#   QUICK=1 bench/own_kernel.sh    small sizes, to check that everything runs
#
# BUILD_DIR (default build-bench), JOBS, and BASELINE (default dddb940, the
# commit bench/baseline.sh builds for the comparison) set the build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench}
threads=${THREADS:-$(nproc)}
jobs=${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
if [ -n "${QUICK:-}" ]; then
  size=2000; classes=1,3,10; train_sizes=1000; reps=1; octave_sizes="1000"; octave_reps=1
  buffer=256
else
  size=10000; classes=1,2,3,4,6,8,10,12,15,16,20,24,30,32,48; train_sizes=2500,10000; reps=7
  octave_sizes="2500 10000"; octave_reps=5; buffer=2048
fi
export VEMO_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMO_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" --target vemo_bench vemo_train_mex vemo_train_zen_mex > /dev/null
baseline=$(bash bench/baseline.sh "${BASELINE:-dddb940}")
cp "$baseline/vemo_train.mex" "$build/bench/vemo_train_before.mex"
cp "$build/tests/gateway/vemo_train_zen.mex" "$build/bench/vemo_train_zen.mex"

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD), team of $threads"
echo "== nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$build/bench/vemo_bench" --own-only --threads "$threads" --buffer-mib "$buffer" --own-size "$size" \
  --own-classes "$classes" --own-train-sizes "$train_sizes" --own-train-classes 3,10 --own-reps "$reps"
echo
echo "== converging trainings through the modules (octave-cli): this build, its copy on BLIS's zen kernels, the baseline ($(basename "$(dirname "$baseline")")); median of $octave_reps rounds"
(cd "$build" && octave-cli --no-gui --norc -q --path bench \
  --eval "vemo_bench_paths ([$octave_sizes], [3 10], $octave_reps, {\"vemo_train\", \"vemo_train_zen\", \"vemo_train_before\"})") 2>&1 |
  grep --line-buffered -v "ignoring const execution_exception"
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg)"
