# bash completion for vantrel: commands, options, device specs and firmware files.
_vantrel() {
    local cur prev words cword
    # Colons stay inside the word: hid:PATH, socket:PATH, sim:OPTIONS.
    _init_completion -n : || return

    local commands="info decrypt encrypt list upgrade station simulate web help"
    local settings="--config --seed --start-word"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case " $commands " in *" $word "*) command=$word; break ;; esac
    done

    case $prev in
        --device)
            case $cur in
                hid:*)
                    local paths
                    paths=$(compgen -G "/dev/hidraw*")
                    COMPREPLY=($(compgen -P hid: -W "$paths" -- "${cur#hid:}")) ;;
                socket:*) COMPREPLY=($(compgen -P socket: -f -- "${cur#socket:}")) ;;
                sim:*)
                    # After a comma, the next option joins those already typed.
                    local typed=${cur#sim:} head=""
                    [[ $typed == *,* ]] && head=${typed%,*},
                    local simopts="fast count= erase= delay= return_after= unplug_after= drop_out= seed="
                    COMPREPLY=($(compgen -P "sim:$head" -W "$simopts" -- "${typed##*,}")) ;;
                *) COMPREPLY=($(compgen -W "hid hid: socket: sim sim:" -- "$cur")) ;;
            esac
            # Bash splits the word at colons: only the part after the last one is replaced.
            __ltrim_colon_completions "$cur"
            compopt -o nospace
            return ;;
        --config) _filedir toml; return ;;
        -o|--output|--flash-out|--listen|--record|--replay) _filedir; return ;;
        --hidg) COMPREPLY=($(compgen -f -- "${cur:-/dev/hidg}")); return ;;
        --gadget|--root) _filedir -d; return ;;
        --log) _filedir db; return ;;
        --serials) _filedir; return ;;
        --seed|--start-word|--wait|--options|--port|--address|--units|--since|--until|--name|--station|--run) return ;;
    esac

    local options
    case $command in
        "") options="-h --help -V --version $settings" ;;
        info) options="--json -h --help $settings" ;;
        decrypt|encrypt) options="-o --output -h --help $settings" ;;
        list) options="--device --json -h --help" ;;
        upgrade) options="--device --all --wait --if-changed --record --json --quiet --trace -h --help $settings" ;;
        station) options="--device --units --log --name --serials --require-serial --no-sound --if-changed --json --serve --serve-remote --since --until --station --run --csv -h --help $settings report" ;;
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
            info|decrypt|encrypt|upgrade|station) _filedir hex ;;
        esac
    fi
} && complete -F _vantrel vantrel
