#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when something is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev xvfb xauth rsync hyperfine fiu-utils libfiu-dev util-linux
          dpkg-dev file desktop-file-utils appstream groff-base clang-format)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
