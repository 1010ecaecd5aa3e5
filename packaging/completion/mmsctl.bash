# bash completion for mmsctl                               -*- shell-script -*-
# The commands, options and keys follow `mmsctl help`; the release tests hold
# these lists to it (tests/release/completion_test.py).

_mmsctl_commands='ports show set save apply diff history station help'
_mmsctl_common_options='--lang --trace --quiet --record --no-record --help --version'

_mmsctl_options()
{
    case $1 in
        ports) echo --json ;;
        show | set | diff) echo --port --json ;;
        save) echo --port ;;
        apply) echo --port --dry-run --json ;;
        history) echo --port --last --json ;;
        station) echo --port --count --json ;;
    esac
}

_mmsctl_keys()
{
    local i
    for i in 1 2 3 4 5; do
        echo "COM$i.baud COM$i.parity"
    done
    echo timeout poll
}

_mmsctl_values()
{
    case $1 in
        COM[1-5].baud) echo 1200 2400 4800 9600 19200 38400 57600 115200 230400 ;;
        COM[1-5].parity) echo none odd even ;;
    esac
}

# Readline replaces only what follows the word's last word-break character
# (usb:SERIAL, KEY=VALUE): the replies lose what precedes it.
_mmsctl_trim()
{
    local i
    for ((i = ${#cur} - 1; i >= 0; i--)); do
        if [[ $COMP_WORDBREAKS == *"${cur:i:1}"* ]]; then
            COMPREPLY=("${COMPREPLY[@]#"${cur:0:i+1}"}")
            return
        fi
    done
}

# The ports as the program itself lists them now, by name and as usb:SERIAL,
# and the beginnings of a device server's name; its host and port nobody lists.
_mmsctl_ports()
{
    [[ $cur == *://* ]] && return
    local program=$1 line value
    [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
    local -a ports=()
    while IFS= read -r line; do
        case $line in
            *'"port": "'* | *'"serial": "'*)
                value=${line#*: \"}
                value=${value%\"*}
                # JSON escapes would need decoding; such a name cannot be typed as it stands anyway.
                [[ $value == *\\* ]] && continue
                [[ $line == *'"serial": "'* ]] && value=usb:$value
                ports+=("$value")
                ;;
        esac
    done < <(timeout 10 "$program" ports --json 2>/dev/null)
    ports+=(rfc2217:// socket://)
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
    _mmsctl_trim
}

_mmsctl()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    # The command is the first word that is no option nor an option's value;
    # after it, count the files given and the ports.
    local i command= positionals=0 ports=0 given=' '
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --port) ((ports++, i++)) ;;
            --port=*) ((ports++)) ;;
            --lang | --record | --last | --count) ((i++)) ;;
            -?*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((positionals++))
                    given+="${words[i]%%=*} "
                fi
                ;;
        esac
    done

    case $prev in
        --lang)
            COMPREPLY=($(compgen -W 'en zh' -- "$cur"))
            return
            ;;
        --port)
            _mmsctl_ports "$1"
            # The host follows a scheme at once.
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *// ]] && compopt -o nospace
            return
            ;;
        --record)
            _filedir
            return
            ;;
        --last | --count)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$_mmsctl_common_options $(_mmsctl_options "$command")" -- "$cur"))
        return
    fi

    case $command in
        '')
            COMPREPLY=($(compgen -W "$_mmsctl_commands" -- "$cur"))
            ;;
        help)
            ((positionals == 0)) && COMPREPLY=($(compgen -W "$_mmsctl_commands" -- "$cur"))
            ;;
        set)
            if [[ $cur == *=* ]]; then
                local key=${cur%%=*}
                COMPREPLY=($(compgen -P "$key=" -W "$(_mmsctl_values "$key")" -- "${cur#*=}"))
                _mmsctl_trim
            else
                # A key given twice is refused: offer those not given yet.
                local key keys=()
                for key in $(_mmsctl_keys); do
                    [[ $given == *" $key "* ]] || keys+=("$key")
                done
                COMPREPLY=($(compgen -S = -W "${keys[*]}" -- "$cur"))
                compopt -o nospace
            fi
            ;;
        save)
            ((positionals == 0)) && _filedir
            ;;
        apply | station)
            ((positionals == 0)) && _filedir json
            ;;
        diff)
            ((positionals + ports < 2)) && _filedir json
            ;;
    esac
} &&
    complete -F _mmsctl mmsctl

# ex: filetype=sh
