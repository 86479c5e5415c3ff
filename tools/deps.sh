#!/usr/bin/env bash
# Installs the Debian packages vemo needs to build, test, benchmark and run
# its demos. Run as root, or through sudo.
set -euo pipefail

packages=(
  # build
  cmake make g++ libblis-serial-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev valgrind clang libclang-rt-14-dev
  # memcheck stage: reads the test list that CTest prints as JSON
  jq
  # the release's modules run on an older glibc, in a Debian 11 root
  debootstrap
  # the real host, and the multithreaded BLAS a default Octave install
  # brings (the benchmarks measure the module right after its products)
  octave libopenblas0-pthread
  # the cvpartition that vemo_cv's 'Folds' takes, in the Octave tests
  octave-statistics
  # the check of the .m files' syntax
  perl
  # the demos' pictures with no display: octave-cli draws through gnuplot
  # and prints PNG files through Ghostscript; Octave's text renderer loads
  # the FreeSans font
  gnuplot-nox ghostscript fonts-freefont-otf
  # the benchmarks' scikit-learn peers: of the models on centres
  # (bench/centres_peer.py) and of vemo_cv (bench/sklearn_cv.py)
  python3-sklearn
)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo bash "$0" "$@"
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
