#!/usr/bin/env bash
# Installs what is missing, builds the modules in ./build and runs the demos
# in GNU Octave: handwritten digits, covariate shift on a toy problem, then
# covariate shift on the digits. They print their accuracies and leave the
# tree as it was.
#
#   bash tools/demo.sh [--pictures]
#
# With --pictures the demos that draw also write their pictures to
# docs/images/ (PNG files, drawn with no display), the committed ones that
# README.md shows.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=
case "${1:-}" in
  "") ;;
  --pictures) folder=docs/images ;;
  *) echo "usage: bash tools/demo.sh [--pictures]" >&2; exit 2 ;;
esac

bash tools/deps.sh
jobs=${VEMO_JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

for demo in digits_demo covariate_shift_demo real_data_shift_demo; do
  echo "== examples/${demo}.m"
  # Octave 7's harmless exit line (see the README) is filtered out.
  VEMO_BUILD_DIR=build octave-cli --norc --no-window-system --quiet \
    --eval "addpath('examples'); if ~isempty('${folder}') && nargin('${demo}') > 0, ${demo}('${folder}'); else, ${demo}; end" \
    2> >(grep -v "^error: ignoring const execution_exception& while preparing to exit$" >&2)
done
