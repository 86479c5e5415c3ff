#!/bin/bash
# vemo_cv with importance weights, with 'Flatten', 'auto' against without
# it, in a build of this tree (AFTER) and of another (BEFORE), the four
# calls interleaved REPS times on the same loaded machine; medians and
# ratios. Usage (from the project root, both trees built):
#   BEFORE=<other build> AFTER=build N=4000 C=3 REPS=5 bash bench/flatten_lockstep.sh
# Each call is vemo_cv_timed ("flatten", N, C, on) (bench/vemo_cv_timed.m)
# run in its build folder, the bench files of AFTER on the path.
set -euo pipefail
BEFORE=${BEFORE:?the build folder of the tree to compare with}
AFTER=${AFTER:-build}
N=${N:-4000}
C=${C:-3}
REPS=${REPS:-5}
bench_dir=$(cd "$AFTER/bench" && pwd)
run() {
  (cd "$1" && octave-cli --no-gui --norc -q --path "$bench_dir" \
     --eval "vemo_cv_timed (\"flatten\", $N, $C, $2)") 2>&1 |
    grep -v "ignoring const execution_exception"
}
declare -A times
for r in $(seq "$REPS"); do
  for tree in before after; do
    dir=$BEFORE
    [ "$tree" = after ] && dir=$AFTER
    for on in false true; do
      line=$(run "$dir" "$on")
      echo "run $r $tree flatten=$on: $line"
      times[$tree.$on]+="$(echo "$line" | awk '{print $2}') "
    done
  done
done
median() { printf '%s\n' $1 | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
echo
echo "N = $N, C = $C, 5 folds, lambda 10^-6..10, median of $REPS interleaved runs (s):"
for tree in before after; do
  off=$(median "${times[$tree.false]}")
  on=$(median "${times[$tree.true]}")
  echo "$tree: without Flatten $off, with 'Flatten','auto' $on, ratio $(awk -v a="$on" -v b="$off" 'BEGIN {printf "%.2f", a / b}')"
done
