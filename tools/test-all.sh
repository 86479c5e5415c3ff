#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build's
# test suite (GoogleTest and Octave tests, through CTest), then the same
# in-process tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=$(nproc)

echo "== release build: all tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build (ASan, UBSan, leak detection): in-process tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE octave

echo "== valgrind memcheck: in-process gateway and fault tests of the release build"
bash tests/fault/memcheck.sh build gateway fault

echo "== fuzzing the module entry for 60 s"
bash fuzz/run.sh 60
