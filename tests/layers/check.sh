#!/usr/bin/env bash
# Holds every room of the house to its line in ROOMS: a file includes only
# from its own room and those below it, a CMake file links only libraries
# built by rooms its files may include, every folder with sources is a room,
# the arrows make no circle, and the cable, the hardware and the console read
# no environment (the programs hand settings down). Prints one line for each
# fault and ends with 1 when there is any.
#   check.sh SOURCE_DIR ROOMS
set -euo pipefail
src=${1%/}
rooms_file=$2
quiet_rooms='pc/cable pc/hw pc/console'

mapfile -t table < <(grep -vE '^[[:space:]]*(#|$)' "$rooms_file")
if ((${#table[@]} == 0)); then
  echo "no rooms in $rooms_file" >&2
  exit 1
fi
mapfile -t tops < <(printf '%s\n' "${table[@]}" | awk '{ split($1, p, "/"); print p[1] }' | sort -u)

# Every folder at the top that CMake builds is a room.
failed=0
for list in "$src"/*/CMakeLists.txt; do
  top=$(basename "$(dirname "$list")")
  case $top in tests | bench | cmake) continue ;; esac
  if ! printf '%s\n' "${tops[@]}" | grep -qx "$top"; then
    echo "$top/: a folder that is no room in $(basename "$rooms_file")"
    failed=1
  fi
done

sources=()
lists=()
for top in "${tops[@]}"; do
  [[ -d $src/$top ]] || continue
  while IFS= read -r -d '' f; do sources+=("${f#"$src"/}"); done \
    < <(find "$src/$top" \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0)
  while IFS= read -r -d '' f; do lists+=("${f#"$src"/}"); done < <(find "$src/$top" -name CMakeLists.txt -print0)
done
if ((${#sources[@]} == 0 || ${#lists[@]} == 0)); then
  echo "no sources or CMake files in the rooms under $src" >&2
  exit 1
fi

# One awk program judges includes, links and the table's arrows. Its input:
# the table, then "S file" for each source, "I file quote include" for
# each include, "L list library" for each library a CMake file builds and
# "U list library" for each it names.
{
  printf 'T %s\n' "${table[@]}"
  printf 'S %s\n' "${sources[@]}"
  (cd "$src" && grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "${sources[@]}") |
    sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">].*/I \1 \2 \3/'
  for list in "${lists[@]}"; do
    sed -nE 's/^[[:space:]]*add_(library|executable)\(([A-Za-z0-9_-]+).*/\2/p' "$src/$list" | sed "s|^|L $list |"
    grep -ohE '\borvek_[A-Za-z0-9_]+' "$src/$list" | sort -u | sed "s|^|U $list |"
  done
} | awk '
function room_of(path,    best, r) {
  best = ""
  for (r in may)
    if (((r ~ /\/$/ && index(path, r) == 1) || (r !~ /\/$/ && index(path, r ".") == 1)) && length(r) > length(best))
      best = r
  return best
}
function top_of(path,    p) { split(path, p, "/"); return p[1] }
# Whether room `from` may include room `to`.
function allowed(from, to,    n, e, i, under) {
  if (from == to) return 1
  n = split(may[from], e, " ")
  for (i = 1; i <= n; i++) {
    if (e[i] == to) return 1
    if (e[i] ~ /\/\*$/) { under = substr(e[i], 1, length(e[i]) - 1); if (index(to, under) == 1) return 1 }
  }
  return 0
}
function fault(text) { print text; bad = 1 }
# Depth-first walk of the arrows; state 1 on the path, 2 done.
function walk(r,    s, i) {
  state[r] = 1
  path_n++; path[path_n] = r
  for (s in may)
    if (s != r && allowed(r, s)) {
      if (state[s] == 1) {
        for (i = 1; path[i] != s; i++) continue
        circle = s
        for (i++; i <= path_n; i++) circle = circle " -> " path[i]
        circle = circle " -> " s
        return 1
      }
      if (state[s] == 0 && walk(s)) return 1
    }
  path_n--
  state[r] = 2
  return 0
}
$1 == "T" { r = $2; tops[top_of(r)] = 1; $1 = ""; $2 = ""; sub(/^ +/, ""); may[r] = $0; next }
$1 == "S" { if (room_of($2) == "") fault($2 ": a file in no room"); else srcroom[$2] = room_of($2); next }
$1 == "I" {
  file = $2; quote = $3; inc = $4; from = srcroom[file]
  if (from == "") next
  if (inc ~ /(^|\/)\.\.(\/|$)/) { fault(file ": includes " inc ", a path that climbs out of its folder"); next }
  if (inc !~ /\// && quote == "\"") { dir = file; sub(/[^\/]*$/, "", dir); inc = dir inc }
  else if (!(top_of(inc) in tops)) next
  to = room_of(inc)
  if (to == "") fault(file ": includes " inc ", which is in no room")
  else if (!allowed(from, to)) fault(file ": includes " inc " (" from " may not include " to ")")
  next
}
$1 == "L" { built[$3] = $2; next }
$1 == "U" { used[$2 " " $3] = 1; next }
END {
  for (r in may) state[r] = 0
  for (r in may) if (state[r] == 0 && walk(r)) { fault("the rooms make a circle: " circle); break }
  # A CMake file may link what the rooms of its own files may include.
  for (f in srcroom) { d = f; sub(/[^\/]*$/, "", d); rooms_in[d] = rooms_in[d] " " srcroom[f] }
  for (u in used) {
    split(u, p, " "); list = p[1]; lib = p[2]
    if (!(lib in built)) { fault(list ": links " lib ", which no room builds"); continue }
    d = list; sub(/[^\/]*$/, "", d); by = built[lib]; byd = by; sub(/[^\/]*$/, "", byd)
    if (byd == d) continue
    n = split(rooms_in[d], own, " "); ok = 0
    for (i = 1; i <= n && !ok; i++)
      for (f in srcroom) {
        fd = f; sub(/[^\/]*$/, "", fd)
        if (fd == byd && allowed(own[i], srcroom[f])) { ok = 1; break }
      }
    if (!ok) fault(list ": links " lib ", built by " by ", which its rooms may not include")
  }
  exit bad
}' || failed=1

for room in $quiet_rooms; do
  [[ -d $src/$room ]] || continue
  if grep -rnE '\b(secure_)?getenv\b' "$src/$room"; then
    echo "$room/ reads the environment: the programs hand settings down"
    failed=1
  fi
done
exit $failed
