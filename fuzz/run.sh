#!/usr/bin/env bash
# Builds the fuzz target of the module's entry and runs it, starting from
# the seed corpus in fuzz/corpus, for the given number of seconds (60 by
# default). Fails on any finding: a crash, a sanitizer report, a leak or a
# broken oracle check. New inputs go to <build>/corpus, not to fuzz/.
#
#   fuzz/run.sh [seconds]
#
# The build directory is build-fuzz, or VEMO_FUZZ_BUILD when set (a path
# relative to the project's top directory, or absolute).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${VEMO_FUZZ_BUILD:-build-fuzz}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j "$jobs"

mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/fuzz_mex_entry" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/" \
  "$build/corpus" fuzz/corpus
