#!/usr/bin/env bash
# Installs what is missing, builds the modules in ./build and runs the demos
# in GNU Octave: handwritten digits, covariate shift on a toy problem, then
# covariate shift on the digits. The demos that draw write their pictures
# to docs/images/ (PNG files, drawn with no display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=${VEMO_JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

for demo in digits_demo covariate_shift_demo real_data_shift_demo; do
  echo "== examples/${demo}.m"
  # Octave 7's harmless exit line (see the README) is filtered out.
  VEMO_BUILD_DIR=build octave-cli --norc --no-window-system --quiet \
    --eval "addpath('examples'); if nargin('${demo}') > 0, ${demo}('docs/images'); else, ${demo}; end" \
    2> >(grep -v "^error: ignoring const execution_exception& while preparing to exit$" >&2)
done
