#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, unpacks it into a scratch root and
# checks what a user gets from `apt install ./sorvalen_*.deb`: computed dependencies, both
# programs running from /usr/bin, a valid desktop entry, icon, metainfo, manual pages and
# completion, the licence, and the file managers' actions.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli groff; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1
then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if ((${#debs[@]} != 1)); then
    echo "FAIL: expected one package, cpack made: ${debs[*]##*/}" >&2
    exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "sorvalen_${version}_${arch}.deb" ] ||
    fail "package file ${deb##*/}, expected sorvalen_${version}_${arch}.deb"

# The control fields, with Depends computed by dpkg-shlibdeps from the programs.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sorvalen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in 'libc6' 'libstdc\+\+6' 'libicu[0-9]+' 'libqt6core6' 'libqt6widgets6'; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# Everything under /usr, owned by root, no folder or file writable by others.
while read -r mode owner _ _ _ path _; do
    [[ $path == ./usr/* ]] || fail "installed outside /usr: $path"
    [ "$owner" = root/root ] || fail "$path owned by $owner"
    if [[ $mode == ????????w? ]]; then fail "$path is writable by everyone ($mode)"; fi
done < <(dpkg-deb -c "$deb")

root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr
desktop=$usr/share/applications/io.github.sorvalen.Sorvalen.desktop
metainfo=$usr/share/metainfo/io.github.sorvalen.Sorvalen.metainfo.xml
for file in bin/sorvalen bin/sorvalen-cli \
            share/applications/io.github.sorvalen.Sorvalen.desktop \
            share/metainfo/io.github.sorvalen.Sorvalen.metainfo.xml \
            share/icons/hicolor/scalable/apps/sorvalen.svg \
            share/icons/hicolor/48x48/apps/sorvalen.png \
            share/man/man1/sorvalen.1.gz share/man/man1/sorvalen-cli.1.gz \
            share/bash-completion/completions/sorvalen-cli; do
    [ -f "$usr/$file" ] || fail "missing /usr/$file"
done
for program in sorvalen sorvalen-cli; do
    [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done

# Both programs run from the unpacked /usr/bin (the desktop program answers without a display).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/sorvalen" --version 2>&1) || true
[ "$out" = "sorvalen $version" ] || fail "/usr/bin/sorvalen --version said: $out"
out=$("$usr/bin/sorvalen-cli" --version 2>&1) || true
[ "$out" = "sorvalen-cli $version" ] || fail "/usr/bin/sorvalen-cli --version said: $out"

# The menu entry: valid, starting a program of the package, with an icon of the package, and
# offered for folders and files.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_program=$(entry Exec | cut -d' ' -f1)
[ -x "$usr/bin/$exec_program" ] || fail "Exec= names $exec_program, not a program of the package"
[[ $(entry Exec) == *%F* ]] || fail "Exec= takes no files: $(entry Exec)"
icon=$(entry Icon)
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon named $icon"
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
for mime in inode/directory application/octet-stream; do
    [[ ";$(entry MimeType)" == *";$mime;"* ]] || fail "MimeType= lacks $mime"
done

# One window per session: the entry is started over D-Bus by a service of its own name that runs
# the installed program.
[ "$(entry DBusActivatable)" = true ] || fail "the desktop entry is not DBusActivatable"
service=$usr/share/dbus-1/services/io.github.sorvalen.Sorvalen.service
if [ -f "$service" ]; then
    grep -qx 'Name=io.github.sorvalen.Sorvalen' "$service" || fail "D-Bus service: wrong Name"
    grep -qx 'Exec=/usr/bin/sorvalen' "$service" || fail "D-Bus service: Exec is not /usr/bin/sorvalen"
else
    fail "missing /usr/share/dbus-1/services/io.github.sorvalen.Sorvalen.service"
fi

# The licence, in Debian's machine-readable copyright format.
copyright=$usr/share/doc/sorvalen/copyright
if [ -f "$copyright" ]; then
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "$copyright" || fail "copyright: not in the machine-readable format"
    grep -q '^License: GPL-3.0-or-later$' "$copyright" || fail "copyright: no GPL-3.0-or-later"
else
    fail "missing /usr/share/doc/sorvalen/copyright"
fi

# A file-manager command must start the installed program, with the files as arguments of their
# own after "--" (or as --paste's folder): never through a shell.
check_command() { # FILE COMMAND FILE-CODE
    local command=$2 program
    program=${command%% *}
    [ "$program" = sorvalen ] && [ -x "$usr/bin/$program" ] ||
        fail "$1: the command does not start the installed program: $command"
    case " $command " in
        *" --copy -- $3 "* | *" --move -- $3 "* | *" --paste $3 "*) ;;
        *) fail "$1: the command does not pass $3 as it should: $command" ;;
    esac
    case $command in *'sh -c'* | *';'* | *'|'* | *'`'* | *'$('*) fail "$1: a shell in: $command" ;; esac
}
# Each action in English and Swedish.
check_names() { # FILE GROUP
    local file=$1 group=$2
    awk -v group="[$group]" '$0 == group { on = 1; next } /^\[/ { on = 0 } on' "$file" >"$scratch/group"
    grep -q '^Name=.*Sorvalen' "$scratch/group" || fail "$file [$group]: no English Name"
    grep -q '^Name\[sv\]=.*Sorvalen' "$scratch/group" || fail "$file [$group]: no Swedish Name"
}

# Dolphin: the service menus. desktop-file-validate knows no KDE service (Type=Service), so of
# its complaints only those about the keys a service menu must carry are borne.
menus=$usr/share/kio/servicemenus
for menu in sorvalen.desktop sorvalen-paste.desktop; do
    file=$menus/$menu
    [ -f "$file" ] || {
        fail "missing /usr/share/kio/servicemenus/$menu"
        continue
    }
    out=$(desktop-file-validate "$file" 2>&1 | grep -v 'while this key is only valid for type "Application"' || true)
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    actions=$(sed -n 's/^Actions=//p' "$file" | tr ';' ' ')
    [ -n "$actions" ] || fail "$menu: no actions"
    for action in $actions; do
        check_names "$file" "Desktop Action $action"
        command=$(awk -v group="[Desktop Action $action]" '$0 == group { on = 1; next }
                  /^\[/ { on = 0 } on && /^Exec=/ { sub(/^Exec=/, ""); print }' "$file")
        if [ "$menu" = sorvalen-paste.desktop ]; then code=%f; else code=%F; fi
        check_command "$menu" "$command" "$code"
    done
done
grep -qx 'MimeType=inode/directory;' "$menus/sorvalen-paste.desktop" 2>/dev/null ||
    fail "the Paste service menu is not for folders"
for label in 'Copy with Sorvalen...' 'Move with Sorvalen...' 'Paste here with Sorvalen'; do
    grep -qh "^Name=$label\$" "$menus"/sorvalen*.desktop 2>/dev/null || fail "Dolphin: no \"$label\""
done

# Nemo: the actions, with what Nemo requires of one (Name, Exec, Extensions, a Selection).
nemo=$usr/share/nemo/actions
for action in copy move paste paste-background; do
    file=$nemo/sorvalen-$action.nemo_action
    [ -f "$file" ] || {
        fail "missing /usr/share/nemo/actions/sorvalen-$action.nemo_action"
        continue
    }
    [ "$(head -n 1 "$file")" = '[Nemo Action]' ] || fail "$file: no [Nemo Action] group"
    check_names "$file" "Nemo Action"
    for key in Exec Selection Extensions; do
        grep -q "^$key=." "$file" || fail "sorvalen-$action.nemo_action: no $key"
    done
    case $action in paste-background) code=%P ;; *) code=%F ;; esac
    check_command "sorvalen-$action.nemo_action" "$(sed -n 's/^Exec=//p' "$file")" "$code"
done
grep -qx 'Selection=none' "$nemo/sorvalen-paste-background.nemo_action" 2>/dev/null ||
    fail "Nemo: Paste here is not on the folder's background"

# Nautilus: the extension (valid Python that starts the installed program with an argument
# list) and the scripts in both languages.
extension=$usr/share/nautilus-python/extensions/sorvalen.py
if [ -f "$extension" ]; then
    grep -q '^PROGRAM = "sorvalen"$' "$extension" || fail "Nautilus extension: not the installed program"
    grep -q 'subprocess.Popen(\[PROGRAM\] + arguments' "$extension" ||
        fail "Nautilus extension: the program is not started with an argument list"
    if grep -q 'shell=True' "$extension"; then fail "Nautilus extension: a shell"; fi
    for label in 'Copy with Sorvalen...' 'Kopiera med Sorvalen...' 'Paste here with Sorvalen' \
                 'Klistra in här med Sorvalen'; do
        grep -qF "\"$label\"" "$extension" || fail "Nautilus extension: no \"$label\""
    done
    if command -v python3 >/dev/null; then
        python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$extension" ||
            fail "Nautilus extension: not valid Python"
    fi
else
    fail "missing /usr/share/nautilus-python/extensions/sorvalen.py"
fi
scripts=$usr/share/sorvalen/nautilus-scripts
for script in "en/Copy with Sorvalen..." "en/Move with Sorvalen..." "en/Paste here with Sorvalen" \
              "sv/Kopiera med Sorvalen..." "sv/Flytta med Sorvalen..." \
              "sv/Klistra in här med Sorvalen"; do
    file=$scripts/$script
    [ -x "$file" ] || {
        fail "missing or not executable: /usr/share/sorvalen/nautilus-scripts/$script"
        continue
    }
    sh -n "$file" || fail "$script: not a valid shell script"
    grep -qE '^exec sorvalen (--copy -- "\$@"|--move -- "\$@"|--paste ("\$1"|\.))$' "$file" ||
        fail "$script: does not hand the selection to sorvalen as arguments"
done

# The metainfo alone, then with the tree it refers to (its desktop entry).
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"

# Manual pages: gzip-compressed, formatting without warnings.
for page in sorvalen sorvalen-cli; do
    gz=$usr/share/man/man1/$page.1.gz
    gzip -t "$gz" 2>/dev/null || {
        fail "$page.1.gz is not gzip-compressed"
        continue
    }
    warnings=$(gzip -dc "$gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
done

# The completion loads and registers itself for sorvalen-cli.
bash -c 'source "$1" && complete -p sorvalen-cli' _ \
    "$usr/share/bash-completion/completions/sorvalen-cli" >/dev/null 2>&1 ||
    fail "the bash completion does not load"

if ((failed)); then exit 1; fi
echo "ok: ${deb##*/} (Depends: $depends)"
