#!/usr/bin/env bash
# Keeps a manual page true to its program: the options listed by `PROGRAM --help`, in Swedish
# and in English, must be exactly the options the page's OPTIONS section describes; the page must
# have the usual sections and format without warnings.
# Usage: man_page_options.sh PROGRAM MANPAGE
set -euo pipefail
program=$1
page=$2
name=$(basename "$page" .1)
failed=0

fail() {
    echo "FAIL ($name): $*" >&2
    failed=1
}

# The option names of a --help text: the first column of the lines that begin with an option,
# (indented two to four blanks), e.g. "  -h, --help   show ..." gives -h and --help; "--buffer-size SIZE" gives --buffer-size.
help_options() {
    awk '/^  [ ]?[ ]?[-\/]/ {
            sub(/^ +/, ""); sub(/  .*/, "")
            n = split($0, words, /[ ,]+/)
            for (i = 1; i <= n; i++) {
                word = words[i]; sub(/=.*/, "", word)
                if (word ~ /^(-|\/)/) print word
            }
        }' | sort -u
}

# The option names of the tags (the line after each .TP) of the page's OPTIONS section.
page_options() {
    awk '/^\.SH / { in_options = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
         in_options && tag { print; tag = 0; next }
         in_options && /^\.TP/ { tag = 1 }' "$page" |
        sed -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/"//g' \
            -e 's/^\.[A-Z]* *//' |
        tr -s ' ,' '\n' | sed -e 's/=.*//' | grep -E '^(-|/)' | sort -u || true
}

man_set=$(page_options)
[ -n "$man_set" ] || fail "no option found in the OPTIONS section of $page"

for locale in C sv_SE.UTF-8; do
    help_text=$(env -u LANGUAGE LC_ALL="$locale" "$program" --help)
    help_set=$(help_options <<<"$help_text")
    if ! grep -qx -- '--help' <<<"$help_set"; then
        fail "no --help among the options read from '$program --help' (LC_ALL=$locale)"
        continue
    fi
    missing=$(comm -23 <(echo "$help_set") <(echo "$man_set"))
    extra=$(comm -13 <(echo "$help_set") <(echo "$man_set"))
    [ -z "$missing" ] || fail "in --help (LC_ALL=$locale) but not in the manual page:" "${missing//$'\n'/ }"
    [ -z "$extra" ] || fail "in the manual page but not in --help (LC_ALL=$locale):" "${extra//$'\n'/ }"
done

upper=$(tr '[:lower:]' '[:upper:]' <<<"$name")
grep -qE "^\.TH \"?${upper//-/\\\\-}\"? 1 " "$page" || fail "no '.TH $upper 1' title line"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -qE "^\.SH \"?$section\"?$" "$page" || fail "no $section section"
done

# Macro and escape mistakes: groff's warnings, and mandoc's where it is installed.
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1 || true)
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -Wwarning "$page" 2>&1 || true)
    [ -z "$lint" ] || fail "mandoc warns: $lint"
fi

if ((failed)); then exit 1; fi
echo "ok: $name(1) describes the $(wc -l <<<"$man_set") options of --help"
