# bash completion for vantrel: commands, options, device specs and firmware files.
_vantrel() {
    local cur prev words cword
    # Colons stay inside the word: hid:PATH, socket:PATH, sim:OPTIONS.
    _init_completion -n : || return

    local commands="info decrypt encrypt list upgrade station simulate web keygen sign verify help"
    local settings="--config --seed --start-word"
    # The command, and "station report" when the station's own command follows it.
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        if [[ -z $command ]]; then
            case " $commands " in *" $word "*) command=$word ;; esac
        elif [[ $command == station && $word == report ]]; then
            command="station report"
            break
        fi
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
        --trusted-key) _filedir pub; return ;;
        --key|--secret-key|--public-key|--password-file) _filedir; return ;;
        -o|--output|--flash-out|--listen|--record|--support-bundle|--replay) _filedir; return ;;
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
        list) options="--device --json -h --help $settings" ;;
        upgrade) options="--device --all --wait --if-changed --record --support-bundle --trusted-key --require-signed --json --quiet --trace -h --help $settings" ;;
        station) options="--device --units --log --name --serials --require-serial --no-sound --if-changed --trusted-key --require-signed --json --serve --serve-remote --publish --publish-auth --publish-ca --publish-topic --publish-client-id --publish-drain -h --help $settings" ;;
        "station report") options="--since --until --station --run --csv --json -h --help $settings" ;;
        keygen) options="--secret-key --public-key --password-file --no-password -h --help $settings" ;;
        sign) options="--key --password-file --legacy -h --help $settings" ;;
        verify) options="--trusted-key --require-signed -h --help $settings" ;;
        simulate) options="--listen --hidg --gadget --options --flash-out --replay --once --quiet -h --help $settings" ;;
        web) options="--port --address --root --no-browser -h --help $settings" ;;
        help) options="-h --help $settings" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [[ $command == help ]]; then
        # help A B: the commands, then the station's own.
        if [[ ${words[cword-1]} == station ]]; then
            COMPREPLY=($(compgen -W "report" -- "$cur"))
        elif [[ ${words[cword-1]} == help ]]; then
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
    else
        case $command in
            info|decrypt|encrypt|upgrade|sign|verify) _filedir hex ;;
            station)
                _filedir hex
                COMPREPLY+=($(compgen -W "report" -- "$cur")) ;;
            "station report") _filedir db ;;
        esac
    fi
} && complete -F _vantrel vantrel
