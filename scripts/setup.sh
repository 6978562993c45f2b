#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only
# when something is missing, then configures and builds one build tree.
# One line per step; the output of a step goes to a log, shown only when the
# step fails.
#   scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
          libvterm-dev jackd2 libjack-jackd2-dev libasound2-dev
          alsa-utils clang
          libncurses-dev ncurses-base
          man-db groff-base bash-completion dpkg-dev file
          lintian devscripts shellcheck libsqlite3-dev sqlite3)

build="$1"; shift
mkdir -p "$build"
log="$build/setup.log"
: >"$log"

# step MESSAGE COMMAND...: runs COMMAND with its output in the log.
step()
{
    local message=$1; shift
    echo "$message"
    local start
    start=$(stat -c %s "$log")
    if ! "$@" >>"$log" 2>&1; then
        echo "failed: $message; its output (kept in $log):" >&2
        tail -c +$((start + 1)) "$log" >&2
        exit 1
    fi
}

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
install_packages()
{
  "${SUDO[@]}" apt-get update &&
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "$@"
}

# install_missing PACKAGE...: installs those of the packages that are not.
install_missing()
{
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    step "installing ${#missing[@]} packages..." install_packages "${missing[@]}"
  fi
}

install_missing "${PACKAGES[@]}"
# The sanitizer and fuzzer runtimes of whichever clang Debian's clang
# package brought: the runtime's package carries the compiler's major version.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

step "configuring $build" cmake -S . -B "$build" -G Ninja -DORVEK_WERROR=ON "$@"
step "building $build" cmake --build "$build"
