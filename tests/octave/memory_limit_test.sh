#!/usr/bin/env bash
# memory_limit_test.sh <octave-cli> <build dir> <test dir>
#
# The modules under an address-space limit (ulimit -v), in child
# octave-cli processes, for vemo_train by either method and for
# vemo_predict, on a problem whose product BLIS packs (memory_sweep.m): a
# first child measures the peak its set-up takes; a second runs under that
# peak plus 80 MB and calls the entry with 0, 1, 2, ... MB left free, until
# the call trains. Every call must train or be refused with
# vemo:outOfMemory (Octave's own out-of-memory error counts too, where
# Octave allocates), and the process must live through all of them: BLIS
# once ended it there ("libblis: ... Aborting.", status 134). At least one
# call must be the module's refusal, or the sweep never reached the
# shortage. One thread, so that what BLIS needs is the same on every
# machine.
set -u
octave=$1
build_dir=$2
test_dir=$3
export VEMO_NUM_THREADS=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The child's standard output; its standard error goes to $work/err.
run_child() {
    timeout 300 "$octave" --norc --no-window-system --quiet \
        --eval "addpath ('$test_dir'); memory_sweep ($1)" 2>"$work/err"
}

for entry in schedule converge predict; do
    peak=$(run_child "'$build_dir', '$entry'" | sed -n 's/^peak \([0-9]*\)$/\1/p')
    if [ -z "$peak" ]; then
        fail "$entry: the measuring child printed no peak"
        continue
    fi
    limit=$((peak + 80 * 1024))
    echo "== $entry, limit $limit kB (set-up peak $peak kB): headroom kB, outcome"
    out=$( (ulimit -v "$limit" && run_child "'$build_dir', '$entry', $limit") )
    status=$?
    echo "$out"
    [ $status -eq 0 ] || fail "$entry: the child ended with status $status"
    grep -q "libblis" "$work/err" && fail "$entry: BLIS aborted: $(grep libblis "$work/err")"
    grep -qx "done" <<< "$out" || fail "$entry: the sweep did not finish"
    grep -Eq "^[0-9]+ trained$" <<< "$out" || fail "$entry: no call trained"
    grep -Eq "^[0-9]+ vemo:outOfMemory$" <<< "$out" || fail "$entry: no call was refused for memory"
    others=$(grep -Ev "^[0-9]+ (trained|vemo:outOfMemory|octave .*out of memory.*)$|^done$" <<< "$out")
    [ -z "$others" ] || fail "$entry: unexpected lines: $others"
done

# 'auto' storage of a model on centres under an address-space limit the
# system's free memory does not show: K_mn (1000 x 100000, 800 MB) cannot
# be stored under 900 MB, so 'auto' trains in blocks, as 'blocks' does,
# and says so in info.storage; 'stored' is refused.
echo "== centres' storage under a limit of 900000 kB"
storage="addpath ('$build_dir'); randn ('seed', 1); X = randn (100000, 5); y = 1 + (X(:, 1) > 0);
for s = {'auto', 'blocks', 'stored'}
  [a, info] = vemo_train (X, y, 0.01, [], [], struct ('Centers', X(1:1000, :), 'Width', 1, ...
      'KernelStorage', s{1}, 'MaxIterations', 2, 'Quiet', true));
  printf ('%s: %s%s', s{1}, info.status, info.identifier);
  if (isfield (info, 'storage')) printf (' %s', info.storage); end
  printf ('\\n');
end"
out=$( (ulimit -v 900000 && OPENBLAS_NUM_THREADS=1 timeout -k 5 300 "$octave" --norc --no-window-system \
        --quiet --eval "$storage" 2>"$work/err") )
echo "$out"
expected=$'auto: iteration_cap blocks\nblocks: iteration_cap blocks\nstored: refusedvemo:outOfMemory'
[ "$out" = "$expected" ] || fail "centres' storage under a limit: $out"

if [ $failures -eq 0 ]; then
    echo ok
else
    exit 1
fi
