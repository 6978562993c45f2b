#!/usr/bin/env bash
# Builds the benchmarks in Release and prints every figure next to its goal,
# as a ratio (below 1.00 meets the goal). Each figure is a median of several runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON
status=0
for b in build-bench/bench/*_bench; do
  [[ -x $b && -f $b ]] || continue
  echo "== ${b##*/}"
  "$b" || status=1
done
exit $status
