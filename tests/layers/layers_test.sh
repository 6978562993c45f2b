#!/usr/bin/env bash
# The house holds its rooms (check.sh over the tree), and the check is seen
# to catch each kind of fault: a copy of the rooms with one fault seeded is
# refused with the line that names it.
#   layers_test.sh SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$1

if ! bash "$here/check.sh" "$src" "$here/rooms"; then
  echo "the tree breaks its layers" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t tops < <(grep -vE '^[[:space:]]*(#|$)' "$here/rooms" | awk '{ split($1, p, "/"); print p[1] }' | sort -u)

# A copy of the rooms and the table, to seed one fault into.
fresh()
{
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for top in "${tops[@]}"; do
    if [[ -d $src/$top ]]; then cp -R "$src/$top" "$work/tree/"; fi
  done
  cp "$here/rooms" "$work/rooms"
}

fresh
if ! bash "$here/check.sh" "$work/tree" "$work/rooms" >"$work/out"; then
  echo "the unchanged copy is refused:" >&2
  cat "$work/out" >&2
  exit 1
fi

# what | file | line appended to it | what the check must say
faults=(
  "the library reaches up|library/core.cpp|#include \"cli/cli.h\"|library/core.cpp: includes cli/cli.h (library/ may not include cli/)"
  "the command line reaches the instrument|cli/link.cpp|#include \"instrument/sim_cable.h\"|(cli/ may not include instrument/)"
  "the instrument reaches past the cable|instrument/sim_cable.cpp|#include \"pc/cable/ports/ports.h\"|(instrument/ may not include pc/cable/ports/)"
  "the tool reaches the command line|instrument/tool/main.cpp|#include \"cli/link.h\"|(instrument/tool/ may not include cli/)"
  "the bank files reach the library|files/bank_files.cpp|#include <library/core.h>|(files/ may not include library/)"
  "the cable reaches the machine|pc/cable/route.cpp|#include \"pc/machine.h\"|(pc/cable/ may not include pc/machine)"
  "a file of the same folder above it|pc/dos.cpp|#include \"machine.h\"|pc/dos.cpp: includes pc/machine.h (pc/dos may not include pc/machine)"
  "a path that climbs|text/quote.cpp|#include \"../cli/cli.h\"|text/quote.cpp: includes ../cli/cli.h, a path that climbs out of its folder"
  "a file in no room|pc/extra.cpp|int extra;|pc/extra.cpp: a file in no room"
  "the hardware reads the environment|pc/hw/bios.cpp|const char* seeded = getenv(\"HOME\");|pc/hw/ reads the environment"
  "the stand-in PC links the command line|pc/CMakeLists.txt|target_link_libraries(orvek_pc PUBLIC orvek_cli)|pc/CMakeLists.txt: links orvek_cli, built by cli/CMakeLists.txt, which its rooms may not include"
  "a library no room builds|files/CMakeLists.txt|target_link_libraries(orvek_files PUBLIC orvek_nowhere)|files/CMakeLists.txt: links orvek_nowhere, which no room builds"
  "a folder that is no room|attic/CMakeLists.txt|add_library(orvek_attic STATIC attic.cpp)|attic/: a folder that is no room"
  "an arrow back up in the table|rooms|bank/ cli/|the rooms make a circle: "
)

failed=0
for fault in "${faults[@]}"; do
  IFS='|' read -r what file line said <<<"$fault"
  fresh
  if [[ $file == rooms ]]; then
    target=$work/rooms
  else
    target=$work/tree/$file
    mkdir -p "$(dirname "$target")"
  fi
  printf '%s\n' "$line" >>"$target"
  if bash "$here/check.sh" "$work/tree" "$work/rooms" >"$work/out" 2>&1; then
    echo "$what: not refused" >&2
    failed=1
  elif ! grep -qF -- "$said" "$work/out"; then
    echo "$what: refused, but not with \"$said\":" >&2
    cat "$work/out" >&2
    failed=1
  fi
done
exit $failed
