#!/usr/bin/env bash
# Builds the Debian package: build-deb/orvek_VERSION_ARCH.deb, both programs,
# their man pages and the bash completion, its Depends taken from the
# libraries the programs load. Release, without tests, benchmarks or
# warnings as errors, as a packager builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVEK_BENCH=OFF -DORVEK_WERROR=OFF
echo "packaging"
(cd build-deb && cpack -G DEB >cpack.log 2>&1) || { cat build-deb/cpack.log >&2; exit 1; }
ls build-deb/orvek_*.deb
