#!/usr/bin/env bash
# Builds orvek and starts it on the built-in instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build -DBUILD_TESTING=OFF -DORVEK_BENCH=OFF
# The card's settings, as a DOS AUTOEXEC.BAT would set them for a default Ultrasound.
export ULTRASND="${ULTRASND:-220,1,1,11,5}"
exec build/app/orvek
