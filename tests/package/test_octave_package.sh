#!/usr/bin/env bash
# The Octave package in the real host: a package file, or one that
# tools/octave_package.sh makes from the modules of a build directory, must
# hold the files of Octave's package layout and no sources to compile, and
# install, load, train, predict, pass its own suite (vemo_test), show its
# help and uninstall in octave-cli,
# all inside a temporary directory (HOME and pkg's prefix and package lists
# point there).
#
#   bash tests/package/test_octave_package.sh <build-dir | package file> <octave-cli>
set -euo pipefail
source=$1
octave=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -d "$source" ]; then
  tarball=$(bash "$root/tools/octave_package.sh" "$source" "$work/out")
elif [ -f "$source" ]; then
  tarball=$(cd "$(dirname "$source")" && pwd)/$(basename "$source")
else
  echo "FAIL: no package file or build directory $source (make the release first: bash tools/release.sh)"
  exit 1
fi
version=$(sed -n 's/^project(vemo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(basename "$tarball")" = "vemo-$version-octave.tar.gz" ] || {
  echo "FAIL: package file $tarball, expected vemo-$version-octave.tar.gz"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
listing=$(tar -tzf "$tarball")
for f in DESCRIPTION INDEX COPYING inst/vemo_train.mex inst/vemo_predict.mex \
         inst/vemo_train.m inst/vemo_predict.m inst/vemo_test.m inst/vemo.m; do
  grep -qx "vemo-$version/$f" <<< "$listing" || fail "the package lacks $f"
done
grep -q "^vemo-$version/src/" <<< "$listing" && fail "the package has sources to compile"
description=$(tar -xzOf "$tarball" "vemo-$version/DESCRIPTION")
for field in Name Version Date Author Maintainer Title Description License; do
  grep -q "^$field: ." <<< "$description" || fail "DESCRIPTION has no $field"
done
grep -qx "Version: $version" <<< "$description" || fail "DESCRIPTION: version is not $version"
grep -qx "Depends: octave (>= 7.0.0)" <<< "$description" || fail "DESCRIPTION: no 'Depends: octave (>= 7.0.0)'"
copying=$(tar -xzOf "$tarball" "vemo-$version/COPYING")
grep -qF "$(head -n 1 "$root/LICENSE")" <<< "$copying" || fail "COPYING does not hold LICENSE"
grep -qF "$(head -n 1 "$root/THIRD_PARTY_NOTICES")" <<< "$copying" || fail "COPYING does not hold THIRD_PARTY_NOTICES"

mkdir -p "$work/home"
status=0
HOME=$work/home "$octave" --norc --no-window-system --quiet \
  --eval "addpath('$here', '$root/tests/octave'); check_octave_package('$tarball', '$work')" || status=$?
[ "$status" -eq 0 ] || fail "the package in octave-cli (exit status $status)"
[ -z "$(ls -A "$work/home")" ] || fail "octave-cli wrote into HOME: $(ls -A "$work/home")"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo ok
