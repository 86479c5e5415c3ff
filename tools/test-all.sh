#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   - the release archive (tools/release.sh), whose unpacked files pass the
#     table check of module files; the release build's suite below runs on
#     them too (the .mexa64 in the MATLAB-shaped stand-in host, the .mex in
#     the Octave tests);
#   - the release's modules on glibc 2.31, in a Debian 11 root
#     (tests/host/old_glibc_check.sh; made on the first run, then kept);
#   - the in-process tests under AddressSanitizer, UndefinedBehaviorSanitizer
#     and LeakSanitizer;
#   - the gateway and fault tests of the release build under valgrind;
#   - a 60 s fuzzing run of the module entry;
#   - last, the release build's whole suite through CTest (GoogleTest and
#     Octave tests), whose summary closes the output.
# Any failure stops the script with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=$(nproc)

echo "== release archive"
bash tools/release.sh
release_dir=$(echo "$PWD"/build-release/unpacked/vemo-*-linux-x86_64)

echo "== release modules on glibc 2.31"
if [ "$(id -u)" -eq 0 ]; then
  bash tests/host/old_glibc_check.sh "$release_dir"
else
  sudo bash tests/host/old_glibc_check.sh "$release_dir"
fi

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEMO_RELEASE_DIR="$release_dir"
cmake --build build -j "$jobs"

echo "== sanitizer build (ASan, UBSan, leak detection): in-process tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
# intercept_tls_get_addr=0: GCC 12's LeakSanitizer misreads the dynamic TLS
# of a module loaded with dlopen (BLIS keeps thread-local state) on this
# glibc, and its tracer then crashes at exit after a test passed; the
# sanitizers' other checks are unaffected.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE octave

echo "== valgrind memcheck: in-process gateway and fault tests of the release build"
bash tests/fault/memcheck.sh build gateway fault

echo "== fuzzing the module entry for 60 s"
bash fuzz/run.sh 60

echo "== release build: all tests"
ctest --test-dir build --output-on-failure -j "$jobs"
