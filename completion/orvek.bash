# bash completion for orvek: its commands, then the files each one takes.

_orvek()
{
    local cur prev words cword
    _init_completion -n =: || return

    local commands="receive transmit print convert diff show compose import backup snapshots programs name tag untag note similar history help --help -h --version"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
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
                COMPREPLY=($(compgen -W "--verify" -- "$cur"))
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
                COMPREPLY=($(compgen -W "$(_orvek_programs)" -- "$cur"))
            fi
            ;;
        compose)
            if ((args <= 2)); then
                _filedir
            elif [[ $cur == *=*:* ]]; then
                # NN=FILE:MM: the program of FILE after the ":".
                local head=${cur%:*}:
                COMPREPLY=($(compgen -P "$head" -W "$(_orvek_programs)" -- "${cur##*:}"))
            elif [[ $cur == *=* ]]; then
                # NN=FILE:MM: the file after the "=".
                local nn=${cur%%=*}
                cur=${cur#*=}
                _filedir
                COMPREPLY=("${COMPREPLY[@]/#/$nn=}")
                compopt -o nospace
            else
                COMPREPLY=($(compgen -W "$(_orvek_programs)" -S = -- "$cur"))
                compopt -o nospace
            fi
            ;;
    esac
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
