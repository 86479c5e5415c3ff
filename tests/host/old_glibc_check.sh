#!/usr/bin/env bash
# Runs the release's modules on glibc 2.31, the glibc of Debian 11, older
# than the pthread functions' move into libc (2.34) and than the exp and pow
# of 2.29, which the modules bind to their first versions:
#
#   bash tests/host/old_glibc_check.sh [<unpacked release folder>]
#
# (default: the folder tools/release.sh unpacked last). Makes a Debian 11
# root with debootstrap in build-bullseye/root, with g++, unless one is
# there already (it is kept for later runs); builds the stand-in hosts of
# tests/support/host/ and tests/host/old_glibc_host.c with that root's compiler; then
# trains with each module file inside the root and on this system, and
# fails unless every module loads and trains in both and gives the same
# coefficients, bit for bit. Needs root (chroot), and Debian's archive for
# the first run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$PWD/build-bullseye/root
release=${1:-$(echo "$PWD"/build-release/unpacked/vemo-*-linux-x86_64)}
modules=(vemo_train.mexa64 vemo_predict.mexa64 vemo_train.mex vemo_predict.mex)
for f in "${modules[@]}"; do
  if [ ! -f "$release/$f" ]; then
    echo "old_glibc_check.sh: $release/$f not found: run tools/release.sh first" >&2
    exit 1
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  echo "old_glibc_check.sh: needs root (debootstrap, chroot)" >&2
  exit 1
fi
if [ ! -x "$root_dir/usr/bin/g++" ]; then
  rm -rf "$root_dir"
  mkdir -p "$(dirname "$root_dir")"
  log=$(dirname "$root_dir")/debootstrap.log
  echo "making a Debian 11 root in $root_dir (log: $log)"
  if ! debootstrap --variant=minbase --include=g++,libc6-dev bullseye "$root_dir" > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "old_glibc_check.sh: debootstrap failed" >&2
    exit 1
  fi
fi
echo "glibc in the root: $(chroot "$root_dir" ldd --version | head -n 1)"

# The stand-in hosts and the host program, built in the root.
check=$root_dir/check
rm -rf "$check"
mkdir -p "$check/octave" "$check/matlab" "$check/modules"
cp host/mexapi.h tests/support/host/standin.h tests/support/host/call_end.h tests/support/host/standin.cpp \
   tests/support/host/standin_mex.cpp link/libmx.map link/libmex.map \
   tests/host/old_glibc_host.c "$check/"
for f in "${modules[@]}"; do
  cp "$release/$f" "$check/modules/"
done
chroot "$root_dir" sh -e -c '
  cd /check
  g++ -std=c++17 -O2 -fPIC -shared -o octave/libvemo_standin.so standin.cpp
  g++ -std=c++17 -O2 -fPIC -shared -DVEMO_HOST_MATLAB -Wl,-soname,libmx.so \
      -Wl,--version-script=libmx.map -o matlab/libmx.so standin.cpp
  g++ -std=c++17 -O2 -fPIC -shared -DVEMO_HOST_MATLAB -Wl,-soname,libmex.so \
      -Wl,--version-script=libmex.map -o matlab/libmex.so standin_mex.cpp
  gcc -std=c99 -O2 -o old_glibc_host old_glibc_host.c -ldl
'

status=0
for suffix in .mexa64 .mex; do
  case $suffix in
    .mexa64) hostlib=matlab ;;
    .mex) hostlib=octave ;;
  esac
  old_rc=0
  new_rc=0
  old=$(chroot "$root_dir" /check/old_glibc_host "/check/$hostlib" /check/modules "$suffix" 2>&1) || old_rc=$?
  new=$("$check/old_glibc_host" "$check/$hostlib" "$check/modules" "$suffix" 2>&1) || new_rc=$?
  if [ "$old_rc" -ne 0 ] || [ "$new_rc" -ne 0 ] || [ "$old" != "$new" ]; then
    echo "vemo_train$suffix, vemo_predict$suffix: a run failed, or the results differ" >&2
    echo "glibc 2.31 (status $old_rc): $(echo "$old" | head -n 4)" >&2
    echo "this system (status $new_rc): $(echo "$new" | head -n 4)" >&2
    status=1
  else
    echo "vemo_train$suffix and vemo_predict$suffix load, train and predict on glibc 2.31;" \
         "$(echo "$old" | grep -cv ':$') values the same, bit for bit, as on this system"
  fi
done
exit $status
