# bash completion for orvek: its commands, then the files each one takes.

_orvek()
{
    # _init_completion sets all four; prev is not needed here.
    # shellcheck disable=SC2034
    local cur prev words cword
    # NN=FILE:MM is one word here, though readline breaks words at = and :.
    _init_completion -n =: || return

    local commands="receive transmit print convert diff show compose import backup snapshots programs name tag untag note similar history forget complete explore browse check copy-library help --help -h --version"
    if ((cword == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi

    local args=$((cword - 1))
    # Snapshots and the library's programs by name, wherever a bank or a
    # program may stand.
    if [[ $cur == @* && ${words[1]} =~ ^(transmit|print|convert|diff|show|compose|forget)$ ]] ||
        [[ $cur == @* && $prev == --in ]]; then
        _orvek_library "${words[0]}" snapshots "$cur"
        return
    fi
    if [[ $cur == '#'* && ${words[1]} =~ ^(show|diff|similar|name|tag|untag|note)$ ]]; then
        _orvek_library "${words[0]}" names "${cur#\#}" "#"
        return
    fi
    local options
    options=$(_orvek_options "${words[1]}")
    if [[ $cur == -* && $prev != -n ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    case ${words[1]} in
        receive | convert | diff | import | transmit)
            _filedir
            ;;
        tag | untag)
            ((args >= 2)) && _orvek_library "${words[0]}" tags "$cur"
            ;;
        backup)
            [[ $prev != --note ]] && mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            ;;
        programs)
            case $prev in
                --in) _filedir ;;
                --tag) _orvek_library "${words[0]}" tags "$cur" ;;
                --where)
                    _orvek_library "${words[0]}" parameters "$cur"
                    compopt -o nospace
                    ;;
                --name) ;;
                *) mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur") ;;
            esac
            ;;
        similar)
            if ((args == 1)); then
                _filedir
            elif [[ $prev != -n && $prev != --count ]]; then
                mapfile -t COMPREPLY < <(compgen -W "-n --json" -- "$cur")
            fi
            ;;
        explore)
            case $prev in
                --base | --out) _filedir ;;
                --rate | --distance | --keep | --only | --seed | --from) ;;
                *)
                    if ((args == 1)); then
                        mapfile -t COMPREPLY < <(compgen -W "pick drop tree --morph" -- "$cur")
                    elif [[ ${words[2]} == pick || ${words[2]} == drop ]]; then
                        mapfile -t COMPREPLY < <(compgen -W "$(_orvek_programs)" -- "$cur")
                    fi
                    ;;
            esac
            ;;
        browse | copy-library)
            ((args == 1)) && _filedir
            ;;
        history)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--json" -- "$cur")
            elif ((args == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "$(_orvek_programs)" -- "$cur")
            fi
            ;;
        snapshots)
            mapfile -t COMPREPLY < <(compgen -W "--json" -- "$cur")
            ;;
        print)
            ((args <= 2)) && _filedir
            ;;
        show)
            if ((args == 1)); then
                _filedir
            else
                mapfile -t COMPREPLY < <(compgen -W "$(_orvek_programs)" -- "$cur")
            fi
            ;;
        compose)
            if ((args <= 2)); then
                _filedir
            elif [[ $cur == *=*:* ]]; then
                # NN=FILE:MM: the program of FILE after the ":".
                mapfile -t COMPREPLY < <(compgen -P "${cur%:*}:" -W "$(_orvek_programs)" -- "${cur##*:}")
                _orvek_trim_breaks "$cur"
            elif [[ $cur == *=* ]]; then
                # NN=FILE:MM: the file after the "=".
                local word=$cur
                cur=${cur#*=}
                _filedir
                COMPREPLY=("${COMPREPLY[@]/#/${word%%=*}=}")
                _orvek_trim_breaks "$word"
                compopt -o nospace
            else
                mapfile -t COMPREPLY < <(compgen -W "$(_orvek_programs)" -S = -- "$cur")
                compopt -o nospace
            fi
            ;;
    esac
}

# The options of each command, as its table in cli/commands.cpp declares
# them; every command takes --help.
_orvek_options()
{
    case $1 in
        transmit) echo "--verify --force --help" ;;
        import) echo "--instrument --help" ;;
        backup) echo "--note --if-changed --help" ;;
        snapshots) echo "--json --help" ;;
        history) echo "--json --help" ;;
        programs) echo "--name --tag --where --in --long --json --help" ;;
        name) echo "--clear --help" ;;
        similar) echo "-n --count --json --help" ;;
        forget) echo "--dry-run --help" ;;
        browse) echo "--no-mouse --help" ;;
        explore) echo "--rate --distance --keep --only --base --seed --out --from --transmit --morph --help" ;;
        *) echo "--help" ;;
    esac
}

# Readline replaces only what follows the last of its word breaks in the
# word: the replies, made for the whole word $1, lose what comes before.
_orvek_trim_breaks()
{
    local word=$1
    if [[ $word == *=* && $COMP_WORDBREAKS == *=* ]]; then
        local head=${word%"${word##*=}"}
        COMPREPLY=("${COMPREPLY[@]#"$head"}")
        word=${word#"$head"}
    fi
    __ltrim_colon_completions "$word"
}

# The library's words that orvek ($1) gives for $2 (snapshots, names, tags,
# parameters) from the prefix $3, each with $4 before it and quoted for the
# shell, so that a blank or a quote in one keeps it one word. Nothing when
# there is no library.
_orvek_library()
{
    local word quoted
    COMPREPLY=()
    while IFS= read -r word; do
        printf -v quoted '%q' "$word"
        COMPREPLY+=("${4-}$quoted")
    done < <("$1" complete "$2" "$3" 2>/dev/null)
}

# Program numbers as the report numbers them: 11 to 18, 21 to 28, ... 81 to 88.
_orvek_programs()
{
    local bank program
    for bank in 1 2 3 4 5 6 7 8; do
        for program in 1 2 3 4 5 6 7 8; do
            printf '%s ' "$bank$program"
        done
    done
}

complete -F _orvek orvek
