#!/usr/bin/env bash
# Packs built Octave modules into an Octave package:
#
#   bash tools/octave_package.sh <module-dir> <out-dir>
#
# <module-dir> holds vemo_train.mex and vemo_predict.mex (a build directory
# or a release's). Writes <out-dir>/vemo-<version>-octave.tar.gz, which
# Octave installs with no compiler:
#
#   pkg install vemo-<version>-octave.tar.gz
#   pkg load vemo
#
# The package holds DESCRIPTION (from tools/DESCRIPTION.in), INDEX, COPYING
# (LICENSE followed by THIRD_PARTY_NOTICES) and, under inst/, the .mex
# modules and the .m files of matlab/, vemo_test (the toolbox's own suite)
# among them. The version is the one in CMakeLists.txt's project(); the
# date is that of SOURCE_DATE_EPOCH when set, else of the last commit, so
# that the same sources and modules give the same archive, byte for byte.
set -euo pipefail

fail() {
  echo "octave_package.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: bash tools/octave_package.sh <module-dir> <out-dir>"
module_dir=$1
out_dir=$2
root=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^project(vemo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no 'project(vemo VERSION ...)' in $root/CMakeLists.txt"
for f in vemo_train.mex vemo_predict.mex; do
  [ -f "$module_dir/$f" ] || fail "$module_dir/$f not found: build the modules first"
done
for f in LICENSE THIRD_PARTY_NOTICES; do
  [ -f "$root/$f" ] || fail "$root/$f not found: the package must carry the licence and the third-party notices"
done
if grep -q 'SPDX-License-Identifier:' "$root/LICENSE"; then
  license=$(sed -n 's/.*SPDX-License-Identifier: *\([^ ]*\).*/\1/p' "$root/LICENSE" | head -n 1)
elif grep -q 'Redistribution and use in source and binary forms' "$root/LICENSE" \
     && grep -q 'Neither the name' "$root/LICENSE"; then
  license=BSD-3-Clause
else
  fail "cannot tell the licence of $root/LICENSE (no SPDX-License-Identifier line)"
fi

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
  :
else
  epoch=$(date +%s)
fi
date=$(date -u -d "@$epoch" +%Y-%m-%d)

# Octave 7.3 reads a dependency version only in dotted form (7.0.0, not 7).
name=vemo-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkgdir=$stage/$name
mkdir -p "$pkgdir/inst"

cp "$module_dir"/vemo_*.mex "$pkgdir/inst/"
functions=()
for f in "$root"/matlab/*.m; do
  cp "$f" "$pkgdir/inst/"
  functions+=("$(basename "$f" .m)")
done
if [ -d "$root/matlab/private" ]; then
  cp -r "$root/matlab/private" "$pkgdir/inst/"
fi

# DESCRIPTION is tools/DESCRIPTION.in with the version, date and licence
# filled in.
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" -e "s/@LICENSE@/$license/" \
  "$root/tools/DESCRIPTION.in" > "$pkgdir/DESCRIPTION"
if grep -q '@[A-Z]*@' "$pkgdir/DESCRIPTION"; then
  fail "tools/DESCRIPTION.in has a placeholder this script does not fill"
fi

modules=()
others=()
overview=()
for f in "${functions[@]}"; do
  if [ -f "$pkgdir/inst/$f.mex" ]; then modules+=("$f")
  elif [ "$f" = vemo ]; then overview+=("$f")
  elif [ "$f" != vemo_test ]; then others+=("$f"); fi
done
{
  echo "vemo >> Importance-weighted kernel logistic regression"
  if [ "${#overview[@]}" -gt 0 ]; then
    echo "Overview (help vemo)"
    echo " ${overview[*]}"
  fi
  echo "Training and prediction"
  echo " ${modules[*]}"
  if [ "${#others[@]}" -gt 0 ]; then
    echo "Kernels, importance weights, fitting and cross-validation"
    echo " ${others[*]}"
  fi
  if [ -f "$pkgdir/inst/vemo_test.m" ]; then
    echo "Testing the installed toolbox"
    echo " vemo_test"
  fi
} > "$pkgdir/INDEX"

{
  cat "$root/LICENSE"
  printf '\n\n'
  cat "$root/THIRD_PARTY_NOTICES"
} > "$pkgdir/COPYING"

mkdir -p "$out_dir"
out=$(cd "$out_dir" && pwd)/$name-octave.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --mode=go-w,u+w \
    --mtime="@$epoch" -C "$stage" -cf - "$name" | gzip -9n > "$out"
echo "$out"
