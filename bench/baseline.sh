#!/usr/bin/env bash
# Builds the modules of an earlier commit (default dddb940: the tree before
# the coupled preconditioner, the continuation in lambda, the module's own
# AVX-512 kernel and the folds on centres) into build-baseline/<commit>/, once, for the benchmarks that compare against
# it in the same run. Prints the folder that holds its vemo_train.mex and
# vemo_predict.mex, with its .m files beside them.
#
#   bench/baseline.sh [commit]
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:-dddb940}
root=$PWD/build-baseline/$commit
if [ ! -f "$root/build/vemo_train.mex" ]; then
  rm -rf "$root"
  mkdir -p "$root/src"
  git archive "$commit" | tar -x -C "$root/src"
  jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
  cmake -S "$root/src" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVEMO_BENCH=OFF > "$root/configure.log"
  cmake --build "$root/build" -j "$jobs" > "$root/build.log"
fi
echo "$root/build"
