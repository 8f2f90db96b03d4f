#!/usr/bin/env bash
# Each device at its own pace, and the speed limit. As root: makes two slow devices (xfs on two
# loop images, each loop device throttled to BENCH_DEVICE_MBPS MiB/s of writes with the cgroup v1
# blkio throttle, the copies run inside that cgroup) and times, from tmpfs:
#   - a list that alternates between the two devices, by default and with --jobs 1
#     (goal: at most 0.6x);
#   - a list onto one of them, by default and with --jobs 1 (goal: not slower);
#   - one file of BENCH_LIMIT_MIB MiB onto tmpfs with --limit 10M (goal: within 10 % of the
#     time the limit gives).
# The throttle holds the writes the copying threads submit themselves (a copy's writeback
# windows) and direct I/O, not the kernel's own writeback: the files are whole windows of
# 32 MiB, and the script first checks with dd that a device is as slow as it should be. One by
# one, a file's last window is still being written while the next file, on the other device,
# begins: large files keep that overlap a small part of the whole.
#
# Environment: BENCH_BUILD_DIR (build-bench), BENCH_TMPDIR (/var/tmp), BENCH_DEVICE_MBPS (40),
# BENCH_FILES (2 per device), BENCH_FILE_MIB (256), BENCH_LIMIT_MIB (200), BENCH_ROUNDS (1).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
mbps=${BENCH_DEVICE_MBPS:-40}
files=${BENCH_FILES:-2}
file_mib=${BENCH_FILE_MIB:-256}
limit_mib=${BENCH_LIMIT_MIB:-200}
rounds=${BENCH_ROUNDS:-1}
[ "$(id -u)" = 0 ] || { echo "devices.sh: loop devices and cgroups need root" >&2; exit 1; }
[ -d /sys/fs/cgroup/blkio ] || { echo "devices.sh: no cgroup v1 blkio hierarchy" >&2; exit 1; }
if [ ! -x "$build/sorvalen-cli" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVALEN_BUILD_TESTS=OFF \
        -DSORVALEN_BUILD_GUI=OFF >/dev/null
    cmake --build "$build" --target sorvalen-cli -j2 >/dev/null
fi
cli=$build/sorvalen-cli

work=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/sorvalen-devices.XXXXXX")
src=$(mktemp -d /dev/shm/sorvalen-devices.XXXXXX)
cgroup=/sys/fs/cgroup/blkio/sorvalen-devices-$$
loops=()
cleanup() {
    for mnt in "$work"/mnt*; do mountpoint -q "$mnt" && umount "$mnt"; done
    for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
    [ -d "$cgroup" ] && rmdir "$cgroup" 2>/dev/null
    rm -rf "$work" "$src"
}
trap cleanup EXIT

mkdir "$cgroup"
for n in 1 2; do
    truncate -s 4G "$work/image$n"
    mkfs.xfs -q "$work/image$n"
    # Direct I/O onto the image: what the loop device takes is what the disk below it takes.
    loop=$(losetup --find --show --direct-io=on "$work/image$n")
    loops+=("$loop")
    mkdir "$work/mnt$n"
    mount "$loop" "$work/mnt$n"
    echo "$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ') $((mbps * 1024 * 1024))" \
        >"$cgroup/blkio.throttle.write_bps_device"
done

# in_cgroup COMMAND...: runs the command inside the throttled cgroup.
in_cgroup() {
    bash -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cgroup" "$@"
}

# The throttle is felt: 64 MiB of direct writes take about 64 / mbps seconds.
started=$(date +%s.%N)
in_cgroup dd if=/dev/zero of="$work/mnt1/probe" bs=1M count=64 oflag=direct status=none
ended=$(date +%s.%N)
rm -f "$work/mnt1/probe"
probe=$(echo "64 / ($ended - $started)" | bc -l)
printf 'throttle check: dd oflag=direct onto device 1: %.1f MiB/s (throttled to %d)\n' "$probe" "$mbps"
if (($(echo "$probe > $mbps * 1.3" | bc -l))); then
    echo "devices.sh: the throttle is not felt" >&2
    exit 1
fi

for ((i = 0; i < 2 * files; i++)); do
    head -c "$((file_mib * 1024 * 1024))" /dev/urandom >"$src/f$i"
done
head -c "$((limit_mib * 1024 * 1024))" /dev/urandom >"$src/limited"

# A list file of the jobs: "alternating" sends f0, f2, ... to device 1 and f1, f3, ... to device 2,
# in list order; "one" sends the first files to device 1 alone.
make_list() {
    local kind=$1 list=$work/$1.list
    echo "# sorvalen job list 1" >"$list"
    for ((i = 0; i < 2 * files; i++)); do
        local device=$((i % 2 + 1))
        if [ "$kind" = one ]; then
            ((i < files)) || break
            device=1
        fi
        printf 'copy\t%s\t%s\n' "$src/f$i" "$work/mnt$device/dst/" >>"$list"
    done
    echo "$list"
}

# seconds LIST ARGS...: the median time of a run of the list, the destinations emptied before.
seconds() {
    local list=$1 times=() started ended
    shift
    for ((round = 0; round < rounds; round++)); do
        rm -rf "$work"/mnt*/dst && mkdir -p "$work/mnt1/dst" "$work/mnt2/dst" && sync
        started=$(date +%s.%N)
        in_cgroup "$cli" --yes --quiet "$@" --list "$list"
        ended=$(date +%s.%N)
        times+=("$(echo "$ended - $started" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

report() {
    printf '%-52s %7.2f s / %7.2f s   ratio %.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"
}

alternating=$(make_list alternating)
one=$(make_list one)
alt_auto=$(seconds "$alternating")
alt_one=$(seconds "$alternating" --jobs 1)
report "alternating between two devices, default / --jobs 1" "$alt_auto" "$alt_one"
one_auto=$(seconds "$one")
one_one=$(seconds "$one" --jobs 1)
report "onto one device, default / --jobs 1" "$one_auto" "$one_one"

mkdir "$src/out"
started=$(date +%s.%N)
"$cli" --yes --quiet --limit 10M "$src/limited" "$src/out"
ended=$(date +%s.%N)
took=$(echo "$ended - $started" | bc)
expected=$(echo "$limit_mib / 10" | bc -l)
printf '%-52s %7.2f s / %7.2f s   ratio %.2f\n' "--limit 10M, $limit_mib MiB onto tmpfs / at the limit" \
    "$took" "$expected" "$(echo "$took / $expected" | bc -l)"
cmp "$src/limited" "$src/out/limited"
