# bash completion for orvek: its commands, then the files each one takes.

_orvek()
{
    # _init_completion sets all four; prev is not needed here.
    # shellcheck disable=SC2034
    local cur prev words cword
    # NN=FILE:MM is one word here, though readline breaks words at = and :.
    _init_completion -n =: || return

    local commands="receive transmit print convert diff show compose import backup snapshots programs name tag untag note similar history forget help --help -h --version"
    if ((cword == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi

    local args=$((cword - 1))
    case ${words[1]} in
        receive | convert | diff | import)
            _filedir
            ;;
        backup)
            ((args == 1)) && mapfile -t COMPREPLY < <(compgen -W "--note" -- "$cur")
            ;;
        programs)
            case $prev in
                --in) _filedir ;;
                --name | --tag | --where) ;;
                *) mapfile -t COMPREPLY < <(compgen -W "--name --tag --where --in" -- "$cur") ;;
            esac
            ;;
        similar)
            if ((args == 1)); then
                _filedir
            elif [[ $prev != -n ]]; then
                mapfile -t COMPREPLY < <(compgen -W "-n" -- "$cur")
            fi
            ;;
        history)
            ((args == 1)) && mapfile -t COMPREPLY < <(compgen -W "$(_orvek_programs)" -- "$cur")
            ;;
        name)
            ((args == 1)) && [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--clear" -- "$cur")
            ;;
        transmit)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--verify --force" -- "$cur")
            else
                _filedir
            fi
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
