# Bash completion for rna_fold: its options, the values of -f, folders after the options
# that take one, and files elsewhere.
_rna_fold() {
    COMPREPLY=()
    local current="${COMP_WORDS[COMP_CWORD]}"
    local previous="${COMP_WORDS[COMP_CWORD - 1]}"
    local options="-h --help -V --version -f --format --no-score -n --structures -s --seed
        --gu --min-loop --max-span --lines --shard --constraint -j --threads --count --uniform --all --max
        --dot-plot --mea --svg --layout --drawing --ct --bpseq --serve"
    # After --serve, the server's own options.
    if [[ " ${COMP_WORDS[*]} " == *" --serve "* ]]; then
        options="-h --help --serve --port --bind --allow-host --max-body --memory -j --threads
            --timeout --connections"
    fi
    case "$previous" in
        -f | --format)
            mapfile -t COMPREPLY < <(compgen -W "db ct bpseq" -- "$current")
            return
            ;;
        --layout)
            mapfile -t COMPREPLY < <(compgen -W "arc radial" -- "$current")
            return
            ;;
        --svg | --drawing | --ct | --bpseq | --dot-plot)
            mapfile -t COMPREPLY < <(compgen -d -- "$current")
            return
            ;;
        -n | --structures | -s | --seed | --min-loop | --max-span | --shard | -j | --threads | --max | \
            --port | --bind | --allow-host | --max-body | --memory | --timeout | --connections)
            return
            ;;
    esac
    if [[ "$current" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -o filenames -F _rna_fold rna_fold
