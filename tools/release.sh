#!/usr/bin/env bash
# Builds the release for Linux x86-64 and packs it:
#
#   bash tools/release.sh
#
# Builds vemo_train and vemo_predict for both hosts (.mexa64 for MATLAB,
# .mex for GNU Octave) in build-release/, without tests, and packs them with
# the help files and .m functions (matlab/*.m, the toolbox's own suite
# vemo_test among them, and matlab/private/), README.md with docs/, LICENSE
# and THIRD_PARTY_NOTICES into dist/vemo-<version>-linux-x86_64.tar.gz. The
# version is the one in CMakeLists.txt's project(). The modules load on
# glibc 2.28 and later and need nothing at run time but glibc's libraries,
# libgcc_s.so.1 and, for the .mexa64, MATLAB's libmx.so and libmex.so.
#
# The archive is then unpacked into build-release/unpacked/, and each module
# file there passes the table check of link/check_module.cmake, or the
# script fails. With tools/octave_package.sh present, the Octave package
# dist/vemo-<version>-octave.tar.gz is made from the same .mex files.
# The tests of a build configured with -DVEMO_RELEASE_DIR=<the unpacked
# folder> run on the release files too (tools/test-all.sh does this).
#
# File dates in the archives are those of SOURCE_DATE_EPOCH when set, else
# of the last commit, so the same sources give the same archive.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

version=$(sed -n 's/^project(vemo VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "release.sh: no 'project(vemo VERSION ...)' in CMakeLists.txt" >&2
  exit 1
fi
name=vemo-$version-linux-x86_64
build=build-release
jobs=${VEMO_JOBS:-$(nproc)}
modules=(vemo_train.mexa64 vemo_predict.mexa64 vemo_train.mex vemo_predict.mex)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVEMO_BENCH=OFF
cmake --build "$build" -j "$jobs" --target vemo_train_mexa64 vemo_predict_mexa64 vemo_train_mex vemo_predict_mex

stage=$build/stage/$name
rm -rf "$build/stage"
mkdir -p "$stage"
for f in "${modules[@]}"; do
  cp "$build/$f" "$stage/"
done
cp matlab/*.m "$stage/"
if [ -d matlab/private ]; then
  mkdir "$stage/private"
  cp matlab/private/*.m "$stage/private/"
fi
cp README.md LICENSE THIRD_PARTY_NOTICES "$stage/"
# The pages README.md links to, with their pictures.
mkdir "$stage/docs"
cp -r docs/. "$stage/docs/"

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git log -1 --format=%ct 2>/dev/null) || [ -z "$epoch" ]; then
  epoch=$(date +%s)
fi
mkdir -p dist
archive=$root/dist/$name.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --mode=go-w,u+w \
    --mtime="@$epoch" -C "$build/stage" -cf - "$name" | gzip -9n > "$archive"

# What ships is what is checked: the files as unpacked from the archive.
rm -rf "$build/unpacked"
mkdir -p "$build/unpacked"
tar -xzf "$archive" -C "$build/unpacked"
unpacked=$root/$build/unpacked/$name
for f in "${modules[@]}"; do
  cmake -DREADELF=readelf -DMODULE="$unpacked/$f" -P link/check_module.cmake
done

if [ -f tools/octave_package.sh ]; then
  SOURCE_DATE_EPOCH=$epoch bash tools/octave_package.sh "$unpacked" dist
fi
echo "release: $archive"
echo "unpacked: $unpacked"
