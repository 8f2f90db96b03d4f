#!/usr/bin/env bash
# Checks the bash completion of sorvalen-cli by calling its function the way bash does, with
# COMP_WORDS and COMP_CWORD set, in a scratch folder of known files.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p "photos 2026" notes
touch -- "a.iso" "b.iso" "-dash.txt" "notes/x.txt"

# shellcheck source=/dev/null
source "$script"
complete -p sorvalen-cli >/dev/null || {
    echo "FAIL: the script does not register a completion for sorvalen-cli" >&2
    exit 1
}

failed=0
# Completes the given words (the last one is the word being completed) and compares the
# candidates with the expected ones, given separated by "|", in any order.
expect() {
    local expected=$1
    shift
    COMP_WORDS=(sorvalen-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _sorvalen_cli sorvalen-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    if [ "$got" != "$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort)" ]; then
        echo "FAIL: sorvalen-cli $*<TAB>: expected [$expected], got [${got//$'\n'/|}]" >&2
        failed=1
    fi
}

sizes="1k|2k|4k|8k|16k|32k|64k|128k|256k|512k|1M|2M|4M|8M"
# Options.
expect "--move" --mo
expect "--no-overwrite|--no-file-date|--no-resume" --no
expect "--dry-run" a.iso --dr
expect "--swedish" --sw
expect "--skip-identical|--swedish|--save-list" --s
expect "--verbose|--verify|--version" --ver
expect "--checksum-file" --ch
expect "--move|--buffer-size|--jobs|--limit|--low-priority|--no-overwrite|--update|--keep-both|--skip-identical|--exact-names|--no-file-date|--no-resume|--verify|--checksum-file|--yes|--dry-run|--verbose|--quiet|--list|--save-list|\
--swedish|--english|--help|--version|--" --
# Buffer sizes, as a separate word and after "=" (which bash splits off as a word of its own).
expect "$sizes" --buffer-size ""
expect "1k|16k|128k|1M" --buffer-size 1
expect "$sizes" --move --buffer-size ""
expect "$sizes" --buffer-size =
expect "16k" --buffer-size = 16
# A word with "=" still in it, as when COMP_WORDBREAKS lacks "=".
expect "--buffer-size=4k|--buffer-size=4M" --buffer-size=4
# Job counts, the same three ways.
jobs="auto|1|2|4|8"
expect "$jobs" --jobs ""
expect "auto" --yes --jobs a
expect "$jobs" --jobs =
expect "1" --jobs = 1
expect "--jobs=auto" --jobs=a
expect "--jobs" --jo
expect "b.iso" --jobs 4 a.iso b
rates="1M|5M|10M|20M|50M|100M"
expect "$rates" --limit ""
expect "1M|10M|100M" --limit 1
expect "--limit=20M" --limit=2
expect "--list|--limit|--low-priority" --l
expect "a.iso" --limit 20M a.
# Files and folders for SOURCE and DESTINATION, names with blanks kept whole.
expect "a.iso" a.
expect "photos 2026" --move ph
expect "notes/x.txt" --yes a.iso notes/
expect "b.iso" --buffer-size 8M a.iso b
# After "--" every word is a path, even one that looks like an option.
expect "-dash.txt" -- -d
expect "" --bogus-option-prefix

if ((failed)); then exit 1; fi
echo "ok: the completion of sorvalen-cli"
