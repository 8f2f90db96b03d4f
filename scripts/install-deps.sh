#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when something is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-translations-l10n libgl-dev xvfb xauth rsync hyperfine fiu-utils
          libfiu-dev util-linux dpkg-dev file desktop-file-utils appstream groff-base
          openssh-server sshfs clang-format xfsprogs btrfs-progs libxxhash-dev xxhash
          exfat-fuse exfatprogs fusefat dosfstools ntfs-3g mount
          dbus-daemon)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    # The tests start an sshd of their own: installing openssh-server must not start the
    # service, which in a container without systemd fails the install when port 22 is taken.
    # A policy that denies every start is the usual way; it goes again when the install ends.
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        trap '$SUDO rm -f "$policy"' EXIT
    fi
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
