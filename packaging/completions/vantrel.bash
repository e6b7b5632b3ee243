# bash completion for vantrel: commands, options, device specs and firmware files.
_vantrel() {
    local cur prev words cword
    _init_completion || return

    local commands="info decrypt encrypt list upgrade simulate web help"
    local settings="--config --seed --start-word"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case " $commands " in *" $word "*) command=$word; break ;; esac
    done

    case $prev in
        --device)
            COMPREPLY=($(compgen -W "hid hid: socket: sim sim:fast" -- "$cur"))
            case $cur in
                hid:*) COMPREPLY=($(compgen -P hid: -f -- "${cur#hid:}")) ;;
                socket:*) COMPREPLY=($(compgen -P socket: -f -- "${cur#socket:}")) ;;
            esac
            compopt -o nospace
            return ;;
        --config) _filedir toml; return ;;
        -o|--output|--flash-out|--listen) _filedir; return ;;
        --hidg) COMPREPLY=($(compgen -f -- "${cur:-/dev/hidg}")); return ;;
        --gadget|--root) _filedir -d; return ;;
        --seed|--start-word|--wait|--options|--port|--address) return ;;
    esac

    local options
    case $command in
        "") options="-h --help -V --version $settings" ;;
        info) options="--json -h --help $settings" ;;
        decrypt|encrypt) options="-o --output -h --help $settings" ;;
        list) options="--device --json -h --help" ;;
        upgrade) options="--device --all --wait --if-changed --record --json --quiet --trace -h --help $settings" ;;
        simulate) options="--listen --hidg --gadget --options --flash-out --replay --once --quiet -h --help $settings" ;;
        web) options="--port --address --root --no-browser -h --help" ;;
        help) options="" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $command || $command == help ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    else
        case $command in
            info|decrypt|encrypt|upgrade) _filedir hex ;;
        esac
    fi
} && complete -F _vantrel vantrel
