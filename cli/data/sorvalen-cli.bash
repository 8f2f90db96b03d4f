# Bash completion for sorvalen-cli: its long options, the buffer sizes after --buffer-size, some
# counts after --jobs, some rates after --limit, and files and folders for SOURCE and DESTINATION.

# Fills COMPREPLY for the word at COMP_CWORD of COMP_WORDS.
_sorvalen_cli() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    local sizes="1k 2k 4k 8k 16k 32k 64k 128k 256k 512k 1M 2M 4M 8M"
    local jobs="auto 1 2 4 8"
    local rates="1M 5M 10M 20M 50M 100M"
    local options="--move --buffer-size --jobs --limit --low-priority --no-overwrite --update
                   --keep-both --skip-identical --exact-names --no-file-date --no-resume --verify --checksum-file --yes --dry-run
                   --verbose --quiet --list --save-list --swedish --english --help --version --"
    COMPREPLY=()

    # After "--" every word is a path, even one that looks like an option.
    local i ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            ended=1
            break
        fi
    done

    if ((!ended)); then
        # "=" splits a word in bash's default COMP_WORDBREAKS: "--buffer-size=4" arrives as
        # "--buffer-size" "=" "4". The options whose values are offered: --buffer-size, --jobs,
        # --limit.
        local valued=""
        if [[ $prev == --buffer-size || $prev == --jobs || $prev == --limit ]]; then
            valued=$prev
            [[ $cur == = ]] && cur=""
        elif [[ $prev == = ]] && ((COMP_CWORD > 1)) &&
            [[ ${COMP_WORDS[COMP_CWORD - 2]} == --buffer-size ||
                ${COMP_WORDS[COMP_CWORD - 2]} == --jobs ||
                ${COMP_WORDS[COMP_CWORD - 2]} == --limit ]]; then
            valued=${COMP_WORDS[COMP_CWORD - 2]}
        fi
        # COMP_WORDBREAKS without "=": the value is still part of the word.
        local prefix=""
        if [[ -z $valued && ($cur == --buffer-size=* || $cur == --jobs=* || $cur == --limit=*) ]]; then
            valued=${cur%%=*}
            prefix="$valued="
            cur=${cur#*=}
        fi
        if [[ -n $valued ]]; then
            local choices=$sizes
            [[ $valued == --jobs ]] && choices=$jobs
            [[ $valued == --limit ]] && choices=$rates
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$choices" -- "$cur")
            return 0
        fi
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            return 0
        fi
    fi

    # Files and folders; "filenames" quotes special characters and marks folders with a slash.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
}
complete -F _sorvalen_cli sorvalen-cli
