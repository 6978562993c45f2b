#!/usr/bin/env bash
# Renders each man page as man(1) shows it, with every groff warning on:
# any warning, or a section missing, fails.
#   man_test.sh PAGE SECTION...
set -uo pipefail
page=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/err"
status=$?
if ((status != 0)) || [[ -s $work/err ]]; then
    echo "man --warnings -l $page: status $status" >&2
    cat "$work/err" >&2
    exit 1
fi
for section in "$@"; do
    grep -qx "$section" "$work/out" || { echo "$page: no section $section" >&2; exit 1; }
done
echo "$page renders without a warning"
