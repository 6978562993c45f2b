#!/usr/bin/env bash
# run_fuzzer.sh TARGET SEEDS WORKDIR SECONDS
# New inputs go to WORKDIR, so the seed corpus in the source tree stays as it is.
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/findings"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds"
