#!/usr/bin/env bash
# Builds orvek and starts it on the built-in instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
# Optimised, so the C library's checked string and memory calls can be used.
scripts/setup.sh build -DBUILD_TESTING=OFF -DORVEK_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS=-D_FORTIFY_SOURCE=2 -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2
# The card's settings, as a DOS AUTOEXEC.BAT would set them for a default Ultrasound.
export ULTRASND="${ULTRASND:-220,1,1,11,5}"
exec build/app/orvek
