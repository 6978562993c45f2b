#!/usr/bin/env bash
# Completes command lines with the orvek completion as bash-completion loads
# it, and compares the candidates with what each line should offer.
#   completion_test.sh COMPLETION_SCRIPT ORVEK
# ORVEK is the program the completion asks for the library's words.
set -uo pipefail
script=$(realpath "$1")
PATH=$(dirname "$(realpath "$2")"):$PATH
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed" >&2; exit 1; }
# shellcheck source=completion/orvek.bash
source "$script"
# compopt acts only inside a completion that readline runs.
compopt() { :; }
# A library of one bank, three programs named, three tags.
library=$(mktemp -d) || exit 1
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD" "$library"' EXIT
export ORVEK_LIBRARY=$library/library.sqlite
head -c 1634 /dev/urandom >"$library/bank.pch"
if ! { orvek import "$library/bank.pch" >/dev/null &&
    orvek name "$library/bank.pch:11" "warm pad" && orvek name "$library/bank.pch:12" warmth &&
    orvek name "$library/bank.pch:13" "it's" &&
    orvek tag "$library/bank.pch:11" soft solo && orvek tag "$library/bank.pch:12" bright; }; then
    echo "the library could not be made" >&2
    exit 1
fi
touch bank.pch other.syx
mkdir banks

failures=0
# expect LINE CANDIDATES: LINE completed at its end offers exactly CANDIDATES.
expect()
{
    local line=$1 want=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Words as readline splits them, an empty one when the line ends in a blank.
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _orvek orvek "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$want" ]]; then
        echo "'$line': got '$got', want '$want'" >&2
        failures=$((failures + 1))
    fi
}

expect "orvek " "--help --version -h backup browse check complete compose convert copy-library diff explore forget help history import name note print programs receive show similar snapshots tag transmit untag"
expect "orvek c" "check complete compose convert copy-library"
expect "orvek import b" "bank.pch banks"
expect "orvek backup " "--help --if-changed --note"
expect "orvek programs --" "--help --in --json --long --name --tag --where"
expect "orvek programs --in o" "other.syx"
expect "orvek similar o" "other.syx"
expect "orvek similar other.syx:11 " "--json -n"
expect "orvek similar other.syx:11 --" "--count --help --json"
expect "orvek history --" "--help --json"
expect "orvek import --h" "--help"
expect "orvek history 3" "31 32 33 34 35 36 37 38"
expect "orvek name --" "--clear --help"
expect "orvek show #wa" "#warm\\ pad #warmth"
expect "orvek diff #warm\\ pad #warmt" "#warmth"
expect "orvek transmit @" "@1"
expect "orvek programs --in @" "@1"
expect "orvek forget -" "--dry-run --help"
expect "orvek forget @" "@1"
expect "orvek programs --tag s" "soft solo"
expect "orvek untag #warmth " "bright soft solo"
expect "orvek programs --where 4" "41 42 43 44 45 46 48"
expect "orvek programs --where mg" "mg\\ dco mg\\ delay mg\\ freq mg\\ vcf"
expect "orvek show #i" "#it\\'s"
expect "orvek explore " "--morph drop pick tree"
expect "orvek explore pick 2" "21 22 23 24 25 26 27 28"
expect "orvek explore #lead --s" "--seed"
expect "orvek explore #lead --base o" "other.syx"
expect "orvek tr" "transmit"
expect "orvek transmit --" "--force --help --verify"
expect "orvek transmit --verify b" "bank.pch banks"
expect "orvek receive o" "other.syx"
expect "orvek diff bank.pch o" "other.syx"
expect "orvek copy-library o" "other.syx"
expect "orvek print bank.pch b" "bank.pch banks"
expect "orvek print bank.pch out x" ""
expect "orvek show bank.pch 8" "81 82 83 84 85 86 87 88"
expect "orvek show o" "other.syx"
expect "orvek compose new.pch b" "bank.pch banks"
expect "orvek compose new.pch bank.pch 2" "21= 22= 23= 24= 25= 26= 27= 28="
# Readline replaces what follows the last "=" or ":" of the word: the
# candidates are that part (what bash -i does with them is tested apart).
expect "orvek compose new.pch bank.pch 11=o" "other.syx"
expect "orvek compose new.pch bank.pch 11=other.syx:1" "11 12 13 14 15 16 17 18"
expect "orvek compose new.pch bank.pch 11=other.syx:12 4" "41= 42= 43= 44= 45= 46= 47= 48="

# With ":" taken out of the word breaks, as bash-completion advises users,
# only the part before "=" is left out.
COMP_WORDBREAKS=${COMP_WORDBREAKS//:/}
expect "orvek compose new.pch bank.pch 11=other.syx:1" "other.syx:11 other.syx:12 other.syx:13 other.syx:14 other.syx:15 other.syx:16 other.syx:17 other.syx:18"

((failures == 0)) || exit 1
echo "completion offers what each line takes"
