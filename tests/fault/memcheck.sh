#!/usr/bin/env bash
# Runs the in-process test executables of the given CTest labels under
# valgrind memcheck: any memory error or leak fails the run.
#
#   tests/fault/memcheck.sh <build dir> <label>...
#
# Each executable runs once with all its tests (not once per test, which
# valgrind's start-up would make slow). Non-executable tests (CMake
# scripts) are skipped.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)

executables=()
for label in "$@"; do
  while IFS= read -r exe; do
    executables+=("$exe")
  done < <(ctest --test-dir "$build" -L "$label" --show-only=json-v1 |
           jq -r --arg build "$build/" '.tests[].command[0] | select(startswith($build))')
done
if [ "${#executables[@]}" -eq 0 ]; then
  echo "memcheck: no test executables for labels $*" >&2
  exit 1
fi

# One BLAS thread: the problems are small and memcheck runs threads one at a
# time anyway.
export BLIS_NUM_THREADS=1 OMP_NUM_THREADS=1
status=0
for exe in $(printf '%s\n' "${executables[@]}" | sort -u); do
  echo "== memcheck: $exe"
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --suppressions="$here/valgrind.supp" "$exe" --gtest_brief=1 || status=1
done
exit $status
