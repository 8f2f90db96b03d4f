#!/usr/bin/env bash
# Benchmarks sorvalen-cli (as chosen by the machine, and with four files at once) against the usual
# tools (cp, rsync, rclone, dd, a plain read/write loop,
# tar, mv, find | sort) with hyperfine and prints the medians and our ratio to the best peer
# (below 1: we are faster).
#
# Environment:
#   BENCH_QUICK=1        a smoke run: 64 MiB, 1,000 files, 2 rounds
#   BENCH_BIG_MIB        size of the big file in MiB (1024)
#   BENCH_SMALL_FILES    number of 4 KiB files in 100 folders (10000)
#   BENCH_MEDIUM_FILES   number of 1 MiB files in 10 folders (1000)
#   BENCH_ADD_FILES      number of empty files for the add-folder case (100000)
#   BENCH_CLONE_FILES    number of files of BENCH_CLONE_MIB MiB cloned as a folder in the loop
#                        case (8, of 128 MiB)
#   BENCH_ROUNDS         rounds; each round times every command of a case in turn (3)
#   BENCH_RUNS           timed runs per command and round (1)
#   BENCH_WARMUP         warm-up runs per command, first round only (1)
#   BENCH_TMPDIR         where the disk data goes (/var/tmp); tmpfs data goes to /dev/shm
#   BENCH_MEMORY_FILES   number of empty files for the memory case's run (200000)
#   BENCH_MEMORY_JOBS    number of jobs in the memory case's list (1000000)
#   BENCH_SSHFS_FILES    number of 4 KiB files in 10 folders copied onto the sshfs mount (1000)
#   BENCH_SSHFS_RTT_MS   round trip of the second sshfs mount, through bench/delay_proxy.py
#                        (1; 0 leaves that mount out)
#   BENCH_CASES          space-separated subset of:
#                        big verify floor startup small medium real move add buffers loop sshfs
#                        stick memory (memory is not in the default set)
#   BENCH_REAL_TREE      the real tree copied (like cp -a) for the real case (/usr/share)
#   BENCH_BUILD_DIR      the Release build folder (<repository>/build-bench)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}

if [[ ${BENCH_QUICK:-0} == 1 ]]; then
    : "${BENCH_BIG_MIB:=64}" "${BENCH_SMALL_FILES:=1000}" "${BENCH_MEDIUM_FILES:=100}"
    : "${BENCH_ADD_FILES:=1000}" "${BENCH_ROUNDS:=2}" "${BENCH_CLONE_MIB:=8}"
    : "${BENCH_MEMORY_FILES:=2000}" "${BENCH_MEMORY_JOBS:=10000}" "${BENCH_SSHFS_FILES:=200}"
fi
big_mib=${BENCH_BIG_MIB:-1024}
clone_files=${BENCH_CLONE_FILES:-8}
clone_mib=${BENCH_CLONE_MIB:-128}
small_files=${BENCH_SMALL_FILES:-10000}
medium_files=${BENCH_MEDIUM_FILES:-1000}
add_files=${BENCH_ADD_FILES:-100000}
memory_files=${BENCH_MEMORY_FILES:-200000}
memory_jobs=${BENCH_MEMORY_JOBS:-1000000}
sshfs_files=${BENCH_SSHFS_FILES:-1000}
sshfs_rtt_ms=${BENCH_SSHFS_RTT_MS:-1}
rounds=${BENCH_ROUNDS:-3}
runs=${BENCH_RUNS:-1}
warmup=${BENCH_WARMUP:-1}
cases=${BENCH_CASES:-big verify floor startup small medium real move add buffers loop sshfs stick}
real_tree=${BENCH_REAL_TREE:-/usr/share}

export LC_ALL=C LANG=C

for tool in hyperfine cmake ninja python3 rsync tar dd; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

echo "== Building sorvalen-cli (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVALEN_BUILD_TESTS=OFF \
    -DSORVALEN_BUILD_GUI=OFF -DSORVALEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sorvalen-cli -j2 >/dev/null
cli=$build/sorvalen-cli
# The floor of the per-file protocol (bench/floor.c), built beside it.
floor=$build/floor
cc -O2 -o "$floor" "$repo/bench/floor.c"

disk_base=${BENCH_TMPDIR:-/var/tmp}
disk=$(mktemp -d "$disk_base/sorvalen-bench.XXXXXX")
shm=$(mktemp -d /dev/shm/sorvalen-bench.XXXXXX)
loop_mount=""
sshfs_mount=""
sshfs_delayed_mount=""
sshd_pid=""
proxy_pid=""
stick_mount=""
stick_loop=""
cleanup() {
    if [[ -n $stick_mount ]]; then
        umount "$stick_mount" 2>/dev/null || umount -l "$stick_mount" 2>/dev/null || true
    fi
    if [[ -n $stick_loop ]]; then losetup -d "$stick_loop" 2>/dev/null || true; fi
    if [[ -n $loop_mount ]]; then umount "$loop_mount" 2>/dev/null || true; fi
    if [[ -n $sshfs_mount ]]; then
        fusermount3 -u "$sshfs_mount" 2>/dev/null || umount -l "$sshfs_mount" 2>/dev/null || true
    fi
    if [[ -n $sshfs_delayed_mount ]]; then
        fusermount3 -u "$sshfs_delayed_mount" 2>/dev/null ||
            umount -l "$sshfs_delayed_mount" 2>/dev/null || true
    fi
    if [[ -n $proxy_pid ]]; then kill "$proxy_pid" 2>/dev/null || true; fi
    if [[ -n $sshd_pid ]]; then kill "$sshd_pid" 2>/dev/null || true; fi
    rm -rf "$disk" "$shm"
}
trap cleanup EXIT
if [[ $(stat -f -c %T "$disk") == tmpfs ]]; then
    echo "bench: warning: $disk is on tmpfs; set BENCH_TMPDIR to a disk folder" >&2
fi
echo "== Data under $disk (disk, $(stat -f -c %T "$disk")) and $shm (tmpfs)"
echo "   big file ${big_mib} MiB; $small_files x 4 KiB; $medium_files x 1 MiB;" \
    "$add_files files to add; $rounds rounds x $runs runs"

results=$disk/results.tsv
: >"$results"

# make_big PATH MIB: a file of incompressible data, no holes.
make_big() { head -c "$(($2 * 1024 * 1024))" /dev/urandom >"$1"; }

# make_tree ROOT COUNT SIZE FOLDERS: COUNT files of SIZE bytes spread over FOLDERS folders.
make_tree() {
    python3 - "$@" <<'EOF'
import os, sys
root, count, size, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = os.urandom(max(size, 1))[:size]
for f in range(folders):
    os.makedirs(os.path.join(root, "d%03d" % f), exist_ok=True)
for i in range(count):
    with open(os.path.join(root, "d%03d" % (i % folders), "f%06d.dat" % i), "wb") as out:
        out.write(data)
EOF
}

# The plain peer of the big cases: read and write through one 1 MiB buffer, nothing else.
rwloop=$disk/rwloop.py
cat >"$rwloop" <<'EOF'
import os, sys
source = os.open(sys.argv[1], os.O_RDONLY)
copy = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
buffer = bytearray(1 << 20)
view = memoryview(buffer)
while True:
    n = os.readv(source, [buffer])
    if n == 0:
        break
    written = 0
    while written < n:
        written += os.write(copy, view[written:n])
EOF

# rclone copies local folders without a configuration; it is a peer only where installed.
rclone_peer() {
    local src=$1 dst=$2
    if command -v rclone >/dev/null; then
        echo "rclone --transfers 4::rclone copy -q --config /dev/null --transfers 4 $src $dst"
    fi
}

# measure CASE PREPARE NAME::COMMAND...: times the commands in turn, round after round (one
# hyperfine call per round runs each command BENCH_RUNS times, so with one run per round the
# commands alternate), and appends "case<TAB>name<TAB>median seconds" lines to the results.
measure() {
    local case_name=$1 prepare=$2
    shift 2
    local json=$disk/hyperfine.json times=$disk/times.tsv started=$SECONDS
    local round entry w
    local -a arguments=()
    for entry in "$@"; do
        arguments+=("--command-name=${entry%%::*}" "${entry#*::}")
    done
    : >"$times"
    for ((round = 1; round <= rounds; round++)); do
        w=0
        ((round == 1)) && w=$warmup
        hyperfine --style none --warmup "$w" --runs "$runs" --prepare "$prepare" \
            --export-json "$json" "${arguments[@]}" >/dev/null
        python3 - "$json" >>"$times" <<'EOF2'
import json, sys
for index, result in enumerate(json.load(open(sys.argv[1]))["results"]):
    for t in result["times"]:
        print("%d\t%s\t%r" % (index, result["command"], t))
EOF2
    done
    python3 - "$case_name" "$times" >"$disk/medians.tsv" <<'EOF2'
import statistics, sys
from collections import OrderedDict
times = OrderedDict()
for line in open(sys.argv[2]):
    index, name, t = line.rstrip("\n").split("\t")
    times.setdefault((int(index), name), []).append(float(t))
for (index, name), values in sorted(times.items()):
    print("%s\t%s\t%.4f" % (sys.argv[1], name, statistics.median(values)))
EOF2
    cat "$disk/medians.tsv" >>"$results"
    awk -F'\t' '{ printf "   %-34s %-24s %9.4f s\n", $1, $2, $3 }' "$disk/medians.tsv"
    echo "   (case took $((SECONDS - started)) s)"
}

ours="$cli --yes --quiet"

# -- One big file, within the disk's file system and from the disk to tmpfs.
if [[ " $cases " == *" big "* || " $cases " == *" buffers "* || " $cases " == *" verify "* ]]; then
    echo "== Creating the big file"
    make_big "$disk/big.bin" "$big_mib"
fi
if [[ " $cases " == *" big "* ]]; then
    for target in disk shm; do
        if [[ $target == disk ]]; then dst=$disk/big-dst; else dst=$shm/big-dst; fi
        echo "== big file ${big_mib} MiB, disk -> $target"
        measure "big ${big_mib}MiB disk->$target" "rm -rf $dst && mkdir -p $dst" \
            "sorvalen-cli::$ours $disk/big.bin $dst" \
            "cp --reflink=never::cp --reflink=never $disk/big.bin $dst/" \
            "cp::cp $disk/big.bin $dst/" \
            "cp && sync::sh -c 'cp $disk/big.bin $dst/ && sync'" \
            "rsync --whole-file::rsync --whole-file $disk/big.bin $dst/" \
            "dd bs=1M::dd if=$disk/big.bin of=$dst/big.bin bs=1M status=none" \
            "rw loop 1 MiB::python3 $rwloop $disk/big.bin $dst/big.bin"
        rm -rf "$dst"
    done
fi

# -- A verified copy of the big file within the disk's file system, beside our unverified copy
# (both put their data on the disk before they end) and the pipeline a careful user runs today:
# copy, sync, then hash both files. The peer's hashes read the copy from the page cache; ours
# reads it back from the disk.
if [[ " $cases " == *" verify "* ]] && command -v xxh128sum >/dev/null; then
    dst=$disk/verify-dst
    echo "== verified copy of the big file ${big_mib} MiB, disk -> disk"
    measure "verify ${big_mib}MiB disk->disk" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli --verify::$ours --verify $disk/big.bin $dst" \
        "sorvalen-cli (unverified)::$ours $disk/big.bin $dst" \
        "cp && sync && xxh128sum::sh -c 'cp $disk/big.bin $dst/ && sync && xxh128sum $disk/big.bin $dst/big.bin >/dev/null'"
    rm -rf "$dst"
fi

# -- The cost per file where only the processor works: small files on tmpfs, ours beside the
# floor of its own protocol (bench/floor.c: the same calls per file and nothing else; with
# --unnamed the copies are made without a name, as ours are where the file system can) and cp -a.
if [[ " $cases " == *" floor "* ]]; then
    echo "== Creating $small_files files of 4 KiB on tmpfs"
    make_tree "$shm/floor" "$small_files" 4096 100
    dst=$shm/floor-dst
    echo "== small files, tmpfs -> tmpfs: per-file cost"
    measure "floor ${small_files}x4KiB tmpfs" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli::$ours $shm/floor $dst" \
        "sorvalen-cli --jobs 1::$ours --jobs 1 $shm/floor $dst" \
        "protocol floor::$floor $shm/floor $dst/floor" \
        "protocol floor, unnamed::$floor --unnamed $shm/floor $dst/floor" \
        "cp -a::cp -a $shm/floor $dst/"
    rm -rf "$dst" "$shm/floor"
fi

# -- Start-up: one small file, tmpfs -> tmpfs.
if [[ " $cases " == *" startup "* ]]; then
    head -c 4096 /dev/urandom >"$shm/one.dat"
    dst=$shm/one-dst
    echo "== one small file (start-up)"
    # A pause before each run, as between a user's runs: back to back, what one run leaves in
    # the kernel (a lock list just read, warm caches of its own files) flatters the next.
    measure "one 4 KiB file" "rm -rf $dst && mkdir -p $dst && sleep 0.1" \
        "sorvalen-cli::$ours $shm/one.dat $dst" \
        "cp -a::cp -a $shm/one.dat $dst/"
    rm -rf "$dst" "$shm/one.dat"
fi

# -- Trees of many files, within the disk's file system.
tree_case() {
    local label=$1 count=$2 size=$3 folders=$4
    local src=$disk/$label dst=$disk/$label-dst
    echo "== Creating $label: $count files of $size bytes in $folders folders"
    make_tree "$src" "$count" "$size" "$folders"
    echo "== $label tree, disk -> disk"
    local -a peers=("cp -r::cp -r $src $dst/" "rsync -a::rsync -a $src $dst/"
        "tar c | tar x::tar -C $disk -cf - $label | tar -C $dst -xf -")
    local rclone
    rclone=$(rclone_peer "$src" "$dst/$label")
    if [[ -n $rclone ]]; then peers+=("$rclone"); fi
    measure "$label ${count}x${size}B" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli::$ours $src $dst" "sorvalen-cli --jobs 4::$ours --jobs 4 $src $dst" \
        "${peers[@]}"
    rm -rf "$dst"
}
if [[ " $cases " == *" small "* ]]; then tree_case small "$small_files" 4096 100; fi
if [[ " $cases " == *" medium "* ]]; then tree_case medium "$medium_files" 1048576 10; fi

# -- A real tree (a copy of /usr/share by default), like for like with cp -a: links as links,
# several names as several names, permissions, owners, attributes and times; to the disk and to
# tmpfs.
if [[ " $cases " == *" real "* ]]; then
    if [[ -d $real_tree ]]; then
        real_src=$disk/real
        echo "== Copying the real tree $real_tree to $real_src"
        cp -a "$real_tree" "$real_src"
        echo "   $(find "$real_src" | wc -l) entries, $(du -sh "$real_src" | cut -f1)"
        for target in disk shm; do
            if [[ $target == disk ]]; then dst=$disk/real-dst; else dst=$shm/real-dst; fi
            echo "== real tree, disk -> $target"
            measure "real tree disk->$target" "rm -rf $dst && mkdir -p $dst" \
                "sorvalen-cli::$ours $real_src $dst" \
                "sorvalen-cli --jobs 4::$ours --jobs 4 $real_src $dst" \
                "cp -a::cp -a $real_src $dst/"
            rm -rf "$dst"
        done
        rm -rf "$real_src"
    else
        echo "== real tree case skipped: $real_tree is not a folder"
    fi
fi

# -- Moves of trees across file systems: tmpfs -> disk, so that flushing the moved files to disk
# before their sources are deleted is part of what is measured. The source is made again from a
# pristine copy before every run.
move_case() {
    local label=$1 count=$2 size=$3 folders=$4
    local pristine=$shm/$label-pristine src=$shm/$label dst=$disk/$label-moved
    echo "== Creating $label move source: $count files of $size bytes"
    make_tree "$pristine" "$count" "$size" "$folders"
    echo "== move of $label tree, tmpfs -> disk"
    measure "move $label ${count}x${size}B shm->disk" \
        "rm -rf $dst $src && mkdir -p $dst && cp -r $pristine $src" \
        "sorvalen-cli --move::$ours --move $src $dst" \
        "sorvalen-cli --move --jobs 4::$ours --move --jobs 4 $src $dst" \
        "mv::mv $src $dst/" "mv && sync::sh -c 'mv $src $dst/ && sync'"
    rm -rf "$dst" "$src" "$pristine"
}
if [[ " $cases " == *" move "* ]]; then
    move_case small "$small_files" 4096 100
    move_case medium "$medium_files" 1048576 10
fi

# -- Adding a folder of many files: the scan, the ordering and the summary of --dry-run. The dry
# run changes nothing on disk; the destination is removed between runs all the same.
if [[ " $cases " == *" add "* ]]; then
    echo "== Creating $add_files empty files in 100 folders"
    make_tree "$disk/add" "$add_files" 0 100
    echo "== add a folder of $add_files files (--dry-run)"
    measure "add ${add_files} files" "rm -rf $disk/add-dst" \
        "sorvalen-cli --dry-run::$cli --dry-run --quiet $disk/add $disk/add-dst" \
        "find | sort::find $disk/add -type f | sort >/dev/null"
    rm -rf "$disk/add" "$disk/add-dst"
fi

# -- Peak memory (maximum resident set size, from /usr/bin/time): a run of many empty files
# beside cp -a, and a saved list of a million jobs shown with --dry-run. Printed apart from the
# timing table.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
if [[ " $cases " == *" memory "* ]]; then
    [[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time is needed for the memory case" >&2; exit 1; }
    echo "== Creating $memory_files empty files in 100 folders"
    make_tree "$disk/mem" "$memory_files" 0 100
    rm -rf "$disk/mem-dst" && mkdir -p "$disk/mem-dst"
    ours_kib=$(peak_kib $ours "$disk/mem" "$disk/mem-dst")
    rm -rf "$disk/mem-dst" && mkdir -p "$disk/mem-dst"
    cp_kib=$(peak_kib cp -a "$disk/mem" "$disk/mem-dst/")
    rm -rf "$disk/mem" "$disk/mem-dst"
    echo "== Writing a list of $memory_jobs jobs"
    python3 - "$disk/mem.list" "$memory_jobs" <<'EOF'
import sys
with open(sys.argv[1], "w") as out:
    out.write("# sorvalen job list 1\n")
    for i in range(int(sys.argv[2])):
        out.write("copy\t/nowhere/src/d%03d/f%07d.dat\t/nowhere/dst/d%03d/\n" % (i % 1000, i, i % 1000))
EOF
    list_kib=$(peak_kib "$cli" --dry-run --quiet --list "$disk/mem.list")
    rm -f "$disk/mem.list"
    memory_report=$(printf '%-48s %6s MiB\n' \
        "run of $memory_files empty files: sorvalen-cli" "$((ours_kib / 1024))" \
        "run of $memory_files empty files: cp -a" "$((cp_kib / 1024))" \
        "list of $memory_jobs jobs (--dry-run --list)" "$((list_kib / 1024))")
    echo "$memory_report"
fi

# -- Every buffer size on the big file, within the disk's file system.
if [[ " $cases " == *" buffers "* ]]; then
    echo "== buffer sizes on the big file, disk -> disk"
    entries=()
    for size in 1k 2k 4k 8k 16k 32k 64k 128k 256k 512k 1M 2M 4M 8M; do
        entries+=("--buffer-size $size::$ours --buffer-size $size $disk/big.bin $disk/buf-dst")
    done
    entries+=("cp::cp $disk/big.bin $disk/buf-dst/")
    measure "buffers ${big_mib}MiB disk->disk" "rm -rf $disk/buf-dst && mkdir -p $disk/buf-dst" \
        "${entries[@]}"
    rm -rf "$disk/buf-dst"
fi
rm -f "$disk/big.bin"

# -- File systems that share extents (xfs, btrfs) on loop images, where they can be made.
loop_case() {
    local fs=$1
    if ! command -v "mkfs.$fs" >/dev/null; then
        echo "== $fs loop image case skipped: mkfs.$fs is not installed"
        return
    fi
    if ((EUID != 0)); then
        echo "== $fs loop image case skipped: mounting a loop image needs root"
        return
    fi
    loop_image=$disk/$fs.img
    truncate -s $((big_mib * 3 + clone_files * clone_mib + 1024))M "$loop_image"
    mkdir -p "$disk/$fs"
    if ! "mkfs.$fs" -q "$loop_image" >/dev/null 2>&1 ||
        ! mount -o loop "$loop_image" "$disk/$fs" 2>/dev/null; then
        echo "== $fs loop image case skipped: making or mounting the image failed" \
            "(needs root and loop devices)"
        rm -f "$loop_image"
        return
    fi
    loop_mount=$disk/$fs
    echo "== big file ${big_mib} MiB within $fs on a loop image"
    make_big "$loop_mount/big.bin" "$big_mib"
    local dst=$loop_mount/dst
    measure "big ${big_mib}MiB in $fs" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli::$ours $loop_mount/big.bin $dst" \
        "cp --reflink=never::cp --reflink=never $loop_mount/big.bin $dst/" \
        "cp::cp $loop_mount/big.bin $dst/" \
        "rsync --whole-file::rsync --whole-file $loop_mount/big.bin $dst/" \
        "dd bs=1M::dd if=$loop_mount/big.bin of=$dst/big.bin bs=1M status=none" \
        "rw loop 1 MiB::python3 $rwloop $loop_mount/big.bin $dst/big.bin"
    rm -f "$loop_mount/big.bin"
    # A folder of big files, each cloned whole; ours ends with them on the device, as the
    # syncfs after cp -r does.
    echo "== $clone_files files of $clone_mib MiB within $fs on a loop image (clones)"
    mkdir -p "$loop_mount/tree"
    for ((i = 0; i < clone_files; i++)); do make_big "$loop_mount/tree/f$i.bin" "$clone_mib"; done
    measure "$clone_files x ${clone_mib}MiB in $fs" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli::$ours $loop_mount/tree $dst" \
        "cp -r::cp -r $loop_mount/tree $dst/" \
        "cp -r && sync -f::sh -c 'cp -r $loop_mount/tree $dst/ && sync -f $dst'"
    umount "$loop_mount"
    loop_mount=""
    rm -f "$loop_image"
}
if [[ " $cases " == *" loop "* ]]; then
    loop_case xfs
    loop_case btrfs
fi

# -- Small files onto a real sshfs mount: a folder of this machine served by a private sshd on
# 127.0.0.1 (keys, configuration and logs under the bench's folder), mounted with sshfs' defaults.
# sshfs_measure MOUNT LABEL SOURCE: the source tree copied onto the mount by cp -r, by default and
# with --jobs 1, and the ratios the case is for.
sshfs_measure() {
    local mnt=$1 label=$2 src=$3
    local dst=$mnt/dst
    echo "== small files, disk -> $label (type $(stat -f -c %T "$mnt"))"
    # Removed through the mount, so that sshfs' caches know the destination is gone.
    measure "$label" "rm -rf $dst && mkdir -p $dst" \
        "sorvalen-cli::$ours $src $dst" "sorvalen-cli --jobs 1::$ours --jobs 1 $src $dst" \
        "cp -r::cp -r $src $dst/"
    awk -F'\t' -v case_name="$label" '$1 == case_name { m[$2] = $3 }
        END { printf "   default / cp -r: %.2f   default / --jobs 1: %.2f   --jobs 1 / cp -r: %.2f\n",
              m["sorvalen-cli"] / m["cp -r"], m["sorvalen-cli"] / m["sorvalen-cli --jobs 1"],
              m["sorvalen-cli --jobs 1"] / m["cp -r"] }' "$results"
    rm -rf "$dst"
}

sshfs_case() {
    local why=""
    if ((EUID != 0)); then
        why="starting sshd and mounting need root"
    elif [[ ! -x /usr/sbin/sshd ]]; then
        why="sshd is not installed (openssh-server)"
    elif ! command -v sshfs >/dev/null || ! command -v ssh-keygen >/dev/null; then
        why="sshfs or ssh-keygen is not installed"
    elif [[ ! -r /dev/fuse || ! -w /dev/fuse ]]; then
        why="/dev/fuse is missing or closed"
    fi
    if [[ -n $why ]]; then
        echo "== sshfs case skipped: $why"
        return
    fi
    local base=$disk/sshfs
    local ssh=$base/ssh share=$base/share mnt=$base/mnt src=$disk/sshfs-src
    mkdir -p "$ssh" "$share" "$mnt"
    chmod 700 "$ssh"
    ssh-keygen -q -t ed25519 -N "" -C sorvalen-bench -f "$ssh/host_key"
    ssh-keygen -q -t ed25519 -N "" -C sorvalen-bench -f "$ssh/client_key"
    cp "$ssh/client_key.pub" "$ssh/authorized_keys"
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # Known for what it is: the client checks the host key instead of trusting the first.
    echo "[127.0.0.1]:$port $(cat "$ssh/host_key.pub")" >"$ssh/known_hosts"
    printf '%s\n' "ListenAddress 127.0.0.1" "Port $port" "HostKey $ssh/host_key" \
        "AuthorizedKeysFile $ssh/authorized_keys" "PermitRootLogin prohibit-password" \
        "PubkeyAuthentication yes" "PasswordAuthentication no" \
        "KbdInteractiveAuthentication no" "UsePAM no" "StrictModes no" \
        "PidFile $ssh/sshd.pid" "Subsystem sftp internal-sftp" >"$ssh/sshd_config"
    mkdir -p /run/sshd
    /usr/sbin/sshd -D -e -f "$ssh/sshd_config" 2>"$ssh/sshd.log" &
    sshd_pid=$!
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
        sleep 0.1
    done
    if ! sshfs -F /dev/null -o "IdentityFile=$ssh/client_key,IdentitiesOnly=yes,BatchMode=yes" \
        -o "StrictHostKeyChecking=yes,UserKnownHostsFile=$ssh/known_hosts,LogLevel=ERROR" \
        -o "port=$port" "root@127.0.0.1:$share" "$mnt" 2>"$ssh/sshfs.log"; then
        echo "== sshfs case skipped: the mount failed: $(cat "$ssh/sshfs.log" "$ssh/sshd.log")"
        kill "$sshd_pid" 2>/dev/null || true
        sshd_pid=""
        return
    fi
    sshfs_mount=$mnt
    echo "== Creating sshfs-src: $sshfs_files files of 4096 bytes in 10 folders"
    make_tree "$src" "$sshfs_files" 4096 10
    sshfs_measure "$mnt" "sshfs ${sshfs_files}x4096B" "$src"
    # The loopback has no latency: every round trip is work for sshd, sftp-server, ssh and
    # sshfs on this machine's cores. A second mount goes through a relay that holds each chunk
    # for half a round trip each way, as a network link of that round trip would.
    if ((sshfs_rtt_ms > 0)); then
        local proxy_port
        proxy_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        echo "[127.0.0.1]:$proxy_port $(cat "$ssh/host_key.pub")" >>"$ssh/known_hosts"
        python3 "$repo/bench/delay_proxy.py" "$proxy_port" "$port" "$sshfs_rtt_ms" \
            >"$ssh/proxy.log" 2>&1 &
        proxy_pid=$!
        for ((tries = 0; tries < 100; tries++)); do
            if grep -q ready "$ssh/proxy.log" 2>/dev/null; then break; fi
            sleep 0.1
        done
        local delayed=$base/delayed
        mkdir -p "$delayed"
        if sshfs -F /dev/null -o "IdentityFile=$ssh/client_key,IdentitiesOnly=yes,BatchMode=yes" \
            -o "StrictHostKeyChecking=yes,UserKnownHostsFile=$ssh/known_hosts,LogLevel=ERROR" \
            -o "port=$proxy_port" "root@127.0.0.1:$share" "$delayed" 2>"$ssh/sshfs-delayed.log"; then
            sshfs_delayed_mount=$delayed
            sshfs_measure "$delayed" "sshfs ${sshfs_rtt_ms}ms ${sshfs_files}x4096B" "$src"
            fusermount3 -u "$delayed" 2>/dev/null || umount -l "$delayed"
            sshfs_delayed_mount=""
        else
            echo "== the delayed sshfs mount failed: $(cat "$ssh/sshfs-delayed.log")"
        fi
        kill "$proxy_pid" 2>/dev/null || true
        wait "$proxy_pid" 2>/dev/null || true
        proxy_pid=""
    fi
    rm -rf "$src"
    fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt"
    sshfs_mount=""
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
}
if [[ " $cases " == *" sshfs "* ]]; then sshfs_case; fi

# -- A USB stick as Linux mounts it: an exFAT image on a loop device, served by exfat-fuse. 1,000
# files of 4 KiB and one of 200 MiB copied onto it, beside cp -r followed by sync -f (ours puts
# every file on the stick before it ends); every run starts from an emptied, flushed stick.
stick_case() {
    local why=""
    if ((EUID != 0)); then
        why="a loop device and a FUSE mount need root"
    elif ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null; then
        why="mkfs.exfat or mount.exfat-fuse is not installed (exfatprogs, exfat-fuse)"
    elif ! command -v losetup >/dev/null; then
        why="losetup is not installed (util-linux)"
    elif [[ ! -r /dev/fuse || ! -w /dev/fuse ]]; then
        why="/dev/fuse is missing or closed"
    fi
    if [[ -n $why ]]; then
        echo "== stick case skipped: $why"
        return
    fi
    local image=$disk/stick.img mnt=$disk/stick src=$disk/stick-src
    truncate -s 1G "$image"
    mkdir -p "$mnt"
    if ! mkfs.exfat "$image" >/dev/null 2>&1 || ! stick_loop=$(losetup -f --show "$image"); then
        echo "== stick case skipped: making the image or its loop device failed"
        stick_loop=""
        rm -f "$image"
        return
    fi
    if ! mount.exfat-fuse "$stick_loop" "$mnt" 2>"$disk/stick.log"; then
        echo "== stick case skipped: the mount failed: $(cat "$disk/stick.log")"
        losetup -d "$stick_loop"
        stick_loop=""
        rm -f "$image"
        return
    fi
    stick_mount=$mnt
    # The server answers once the mount shows in the table.
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        if findmnt -n "$mnt" >/dev/null 2>&1; then break; fi
        sleep 0.1
    done
    echo "== Creating stick-src: 1000 files of 4096 bytes in 10 folders and one of 200 MiB"
    make_tree "$src" 1000 4096 10
    make_big "$src/big.bin" 200
    local dst=$mnt/dst label="stick 1000x4KiB+200MiB exFAT"
    echo "== small files and a big one, disk -> exFAT stick (type $(stat -f -c %T "$mnt"))"
    measure "$label" "rm -rf $dst && mkdir -p $dst && sync -f $mnt" \
        "sorvalen-cli::$ours $src $dst" \
        "cp -r && sync -f::sh -c 'cp -r $src $dst/ && sync -f $dst'"
    awk -F'\t' -v case_name="$label" '$1 == case_name { m[$2] = $3 }
        END { printf "   sorvalen-cli / cp -r && sync -f: %.2f\n", m["sorvalen-cli"] / m["cp -r && sync -f"] }' \
        "$results"
    rm -rf "$dst" "$src"
    umount "$mnt" || umount -l "$mnt"
    stick_mount=""
    # The server ends once it has written everything; a device still open is detached when it
    # closes it.
    losetup -d "$stick_loop" || true
    stick_loop=""
    rm -f "$image"
}
if [[ " $cases " == *" stick "* ]]; then stick_case; fi

# -- The table: every command's median, and per case our time over the best peer's.
echo
echo "== Results (median seconds; ratio = sorvalen-cli / best peer, below 1 is faster)"
python3 - "$results" <<'EOF'
import sys
from collections import OrderedDict
cases = OrderedDict()
for line in open(sys.argv[1]):
    case, name, median = line.rstrip("\n").split("\t")
    cases.setdefault(case, []).append((name, float(median)))
print("%-34s %-24s %10s %8s" % ("case", "command", "median s", "ratio"))
for case, rows in cases.items():
    peers = [m for n, m in rows if not n.startswith("sorvalen-cli") and not n.startswith("--")]
    best = min(peers) if peers else None
    for name, median in rows:
        ours = name.startswith("sorvalen-cli") or name.startswith("--")
        ratio = "%8.2f" % (median / best) if ours and best else ""
        print("%-34s %-24s %10.4f %s" % (case, name, median, ratio))
EOF
if [[ -n ${memory_report:-} ]]; then
    echo
    echo "== Peak memory (maximum resident set size)"
    echo "$memory_report"
fi
