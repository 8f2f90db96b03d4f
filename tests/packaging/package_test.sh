#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, unpacks it into a scratch root and
# checks what a user gets from `apt install ./sorvalen_*.deb`: computed dependencies, both
# programs running from /usr/bin, a valid desktop entry, icon, metainfo, manual pages and
# completion.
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
