#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only
# when something is missing, then configures and builds one build tree.
#   scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
          libvterm-dev librtmidi-dev jackd2 libjack-jackd2-dev libasound2-dev
          alsa-utils clang libclang-rt-14-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=()
  [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$1"; shift
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
