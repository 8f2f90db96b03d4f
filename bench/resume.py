#!/usr/bin/env python3
"""A 2 GiB copy onto a throttled device, killed (SIGKILL) at random moments, then finished.

As root: makes an ext4 image on a loop device, caps the writes to that device for the runs with
cgroup v1's blkio.throttle.write_bps_device (the program's own writeback, sync_file_range and
fdatasync, is issued from its task, so the cap holds it), and runs sorvalen-cli into it again and
again, each run killed after a random time, until one finishes. Each run's /proc/PID/io is read
as it ends (the child is waited for without being reaped first): wchar is every byte it handed to
write(2), write_bytes what it dirtied for the device. The last run must write at most what the
killed run left plus one part (64 MiB), and the copy must be the source's bytes.

    sudo python3 bench/resume.py build-bench/sorvalen-cli [--kills 4] [--rate-mb 60] [--seed 1]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

PART = 64 << 20
SIZE = 2 << 30
# What a run writes besides the copy: its record (a few kB) and its lines.
BESIDES = 1 << 20


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout.strip()


def io_of(pid):
    counts = {}
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            key, value = line.split(":")
            counts[key] = int(value)
    return counts


def partial_size(folder):
    for name in os.listdir(folder):
        if name.startswith(".sorvalen-") and name.endswith(".partial"):
            return os.stat(os.path.join(folder, name)).st_size
    return 0


def one_run(cli, source, folder, cgroup, kill_after):
    """A run, killed after kill_after seconds (None: to its end); its figures."""
    def enter_cgroup():
        with open(os.path.join(cgroup, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    start = time.monotonic()
    child = subprocess.Popen([cli, "--yes", "--quiet", source, folder], preexec_fn=enter_cgroup,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    killed = False
    while True:
        ended = os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if ended is not None:
            break
        if kill_after is not None and time.monotonic() - start >= kill_after:
            os.kill(child.pid, signal.SIGKILL)
            killed = True
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
            break
        time.sleep(0.02)
    counts = io_of(child.pid)
    output = child.stdout.read().decode(errors="replace")
    child.wait()
    return {"seconds": time.monotonic() - start, "killed": killed, "wchar": counts["wchar"],
            "write_bytes": counts["write_bytes"], "output": output,
            "left": partial_size(folder)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--kills", type=int, default=4)
    parser.add_argument("--rate-mb", type=int, default=60, help="write cap of the device, MB/s")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tmp", default=os.environ.get("BENCH_TMPDIR", "/var/tmp"))
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: loop device, mount and cgroup")
    blkio = "/sys/fs/cgroup/blkio"
    if not os.path.exists(os.path.join(blkio, "blkio.throttle.write_bps_device")):
        sys.exit("no cgroup v1 blkio controller at " + blkio)
    rng = random.Random(args.seed)
    work = os.path.join(args.tmp, "sorvalen-resume-bench")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    image, mnt = os.path.join(work, "dev.img"), os.path.join(work, "mnt")
    source = os.path.join(work, "source.bin")
    os.makedirs(mnt)
    with open(image, "wb") as f:
        f.truncate(SIZE + (512 << 20))
    run(["mkfs.ext4", "-q", "-F", image])
    loop = run(["losetup", "-f", "--show", image])
    cgroup = os.path.join(blkio, "sorvalen-resume-bench")
    try:
        run(["mount", loop, mnt])
        os.makedirs(cgroup, exist_ok=True)
        rdev = os.stat(loop).st_rdev
        with open(os.path.join(cgroup, "blkio.throttle.write_bps_device"), "w") as f:
            f.write(f"{os.major(rdev)}:{os.minor(rdev)} {args.rate_mb * 1000 * 1000}")
        with open(source, "wb") as f:
            for _ in range(SIZE // (64 << 20)):
                f.write(os.urandom(64 << 20))
        full = SIZE / (args.rate_mb * 1e6)
        print(f"2 GiB onto ext4 on {loop}, writes capped at {args.rate_mb} MB/s "
              f"(a whole copy about {full:.0f} s); {args.kills} kills, seed {args.seed}")
        print("run  seconds  killed  wchar MiB  write_bytes MiB  partial copy left MiB")
        runs = []
        # A run that finishes before its moment ends the series: the copy is complete.
        while not runs or runs[-1]["killed"]:
            i = len(runs)
            kill_after = rng.uniform(0.1, 0.6) * full if i < args.kills else None
            figures = one_run(args.cli, source, mnt, cgroup, kill_after)
            runs.append(figures)
            print(f"{i + 1:3d}  {figures['seconds']:7.1f}  {str(figures['killed']):6s}  "
                  f"{figures['wchar'] / 2**20:9.0f}  {figures['write_bytes'] / 2**20:15.0f}  "
                  f"{figures['left'] / 2**20:21.0f}")
        last = runs[-1]
        left = runs[-2]["left"] if len(runs) > 1 else 0
        bound = SIZE - left + PART + BESIDES
        same = subprocess.run(["cmp", source, os.path.join(mnt, "source.bin")]).returncode == 0
        print(f"last run wrote {last['wchar'] / 2**20:.1f} MiB (wchar); the rest plus one part "
              f"(and 1 MiB for the record and the lines) is {bound / 2**20:.0f} MiB: {'within' if last['wchar'] <= bound else 'OVER'}; "
              f"copy {'identical' if same else 'DIFFERS'}")
        total = sum(r["seconds"] for r in runs)
        print(f"all runs together {total:.1f} s against {full:.1f} s for one whole copy")
        if last["wchar"] > bound or not same:
            sys.exit(1)
    finally:
        subprocess.run(["umount", mnt])
        subprocess.run(["losetup", "-d", loop])
        if os.path.isdir(cgroup):
            os.rmdir(cgroup)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
