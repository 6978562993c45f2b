#!/usr/bin/env bash
# The stand-in PC is the bottom of the house: no file under pc/ includes one
# of a folder above it, no pc/ library links one built above it, and the
# cable, the hardware and the console read no environment (the programs hand
# settings down).
#   layers_test.sh SOURCE_DIR
set -euo pipefail
src=$1
above='app|bank|cli|instrument|library|midi|report|ui'

mapfile -t sources < <(find "$src/pc" -name '*.cpp' -o -name '*.h' | sort)
mapfile -t lists < <(find "$src/pc" -name CMakeLists.txt | sort)
if ((${#sources[@]} == 0 || ${#lists[@]} == 0)); then
  echo "no sources or CMake files under $src/pc" >&2
  exit 1
fi

failed=0
if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "${sources[@]}"; then
  echo "pc/ includes from a folder above it" >&2
  failed=1
fi

# Every project library a pc/ CMake file names is one that pc/ builds.
own=$(sed -nE 's/^[[:space:]]*add_library\((orvek_[A-Za-z0-9_]+).*/\1/p' "${lists[@]}" | sort -u)
if [[ -z $own ]]; then
  echo "no libraries found in pc/'s CMake files" >&2
  exit 1
fi
while read -r name; do
  if ! grep -qx "$name" <<<"$own"; then
    echo "pc/ links $name, which pc/ does not build" >&2
    failed=1
  fi
done < <(grep -ohE '\borvek_[A-Za-z0-9_]+' "${lists[@]}" | sort -u)

if grep -rnE '\b(secure_)?getenv\b' "$src/pc/cable" "$src/pc/hw" "$src/pc/console"; then
  echo "the cable, the hardware or the console reads the environment" >&2
  failed=1
fi
exit $failed
