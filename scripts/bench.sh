#!/usr/bin/env bash
# Builds the benchmarks in Release and prints every figure next to its goal,
# as a ratio. Each figure is a median of several runs; figures that wait on
# the disk are held against the same bytes written bare in the same run, so
# a slow or shared disk does not decide them. Exit status 0 when every goal
# is met, 1 when one is missed or a benchmark could not run (its name is
# listed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON
missed=()
for b in build-bench/bench/*_bench; do
  [[ -x $b && -f $b ]] || continue
  echo "== ${b##*/}"
  "$b" || missed+=("${b##*/}")
done
if ((${#missed[@]})); then
  echo "goals missed in: ${missed[*]}"
  exit 1
fi
echo "every goal met"
