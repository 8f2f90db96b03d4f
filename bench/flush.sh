#!/usr/bin/env bash
# What "Done" leaves unwritten: copies one big file within the disk's file system with
# sorvalen-cli and with cp, samples the kernel's dirty memory (Dirty: of /proc/meminfo) every
# 20 ms during each copy, and times a sync right after it. Prints the peak, the sync time and the
# copy time of each; ours should keep the peak small and leave the sync nothing to do.
#
# Environment: BENCH_FLUSH_MIB (2048), BENCH_TMPDIR (/var/tmp), BENCH_BUILD_DIR (build-bench).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
mib=${BENCH_FLUSH_MIB:-2048}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVALEN_BUILD_TESTS=OFF \
    -DSORVALEN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target sorvalen-cli -j2 >/dev/null
work=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/sorvalen-flush.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/big.bin"
sync

dirty_kib() { awk '/^Dirty:/ { print $2 }' /proc/meminfo; }

# run NAME COMMAND...: the copy with the dirty memory sampled, then a timed sync.
run() {
    local name=$1 peak=0 now started ended synced
    shift
    rm -rf "$work/dst" && mkdir "$work/dst" && sync
    started=$(date +%s.%N)
    "$@" &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        now=$(dirty_kib)
        ((now > peak)) && peak=$now
        sleep 0.02
    done
    wait "$pid"
    ended=$(date +%s.%N)
    sync
    synced=$(date +%s.%N)
    printf '%-14s copy %6.2f s   peak Dirty %6d MiB   sync after %5.2f s\n' "$name" \
        "$(echo "$ended - $started" | bc)" "$((peak / 1024))" "$(echo "$synced - $ended" | bc)"
}

echo "== ${mib} MiB within $(stat -f -c %T "$work")"
run sorvalen-cli "$build/sorvalen-cli" --yes --quiet "$work/big.bin" "$work/dst"
run cp cp "$work/big.bin" "$work/dst/"
