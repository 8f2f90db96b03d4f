#!/usr/bin/env python3
"""Real trees copied by sorvalen-cli beside cp -a, tar, rsync and mv, every copy checked.

Usage: bench/trees.py CLI [--rounds N] [--cases NAMES] [--trees NAMES] [--work DIR]

The trees are ones nobody here made: Debian's linux-source-6.1 (unpacked once into the work
folder; the package is installed when it is missing and the user is root) and /usr. Each case
times its commands in turn, round after round (the commands alternate), untimed preparation
before each command and an untimed check after it: `rsync -anicHAX --delete` of the source
against the copy must list nothing, or the benchmark fails. It prints each command's median and
its ratio to the case's reference.

Cases (--cases, comma-separated; all by default):
  tmpfs        within tmpfs: ours (default, --jobs 1), cp -a, tar, rsync -aHAX
  twocores     within tmpfs on two cores (taskset -c 0,1): ours, cp -a
  xfs          tmpfs -> an xfs image: ours, cp -a && sync -f, tar && sync -f, rsync && sync -f
  inxfs        within the xfs image: ours, cp -a && sync -f
  inbtrfs      within a btrfs image: ours, cp -a && sync -f
  verify       tmpfs -> xfs: ours --verify beside ours
  move         a move of the tree within xfs: ours --move, mv
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LINUX_TARBALL = "/usr/src/linux-source-6.1.tar.xz"


def run(command, **kwargs):
    return subprocess.run(command, shell=True, check=True, **kwargs)


def quiet(command):
    subprocess.run(command, shell=True, check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class Image:
    """A file system of its own on a loop image, mounted for the benchmark."""

    def __init__(self, work, kind, size_gib):
        self.path = os.path.join(work, kind + ".img")
        self.mount = os.path.join(work, kind)
        os.makedirs(self.mount, exist_ok=True)
        run("truncate -s %dG %s" % (size_gib, self.path))
        run("mkfs.%s -q %s%s >/dev/null" % (kind, "-f " if kind == "xfs" else "", self.path))
        run("mount -o loop %s %s" % (self.path, self.mount))

    def close(self):
        quiet("umount %s || umount -l %s" % (self.mount, self.mount))
        quiet("rm -f %s" % self.path)


def linux_tree(work):
    tree = os.path.join(work, "linux")
    if os.path.isdir(tree):
        return tree
    if not os.path.exists(LINUX_TARBALL):
        if os.geteuid() != 0:
            sys.exit("trees: install linux-source-6.1 (as root) for the linux tree")
        run("DEBIAN_FRONTEND=noninteractive apt-get install -y -q linux-source-6.1 >/dev/null")
    os.makedirs(tree + ".part", exist_ok=True)
    run("tar -xJf %s -C %s --strip-components=1" % (LINUX_TARBALL, tree + ".part"))
    os.rename(tree + ".part", tree)
    return tree


def check(source, copy):
    out = subprocess.run(["rsync", "-anicHAX", "--delete", source + "/", copy + "/"],
                         capture_output=True, text=True)
    if out.returncode != 0 or out.stdout.strip():
        sys.exit("trees: the copy %s differs from %s:\n%s%s"
                 % (copy, source, out.stdout[:2000], out.stderr[:2000]))


def measure(label, rounds, commands, reference):
    """commands: (name, prepare, command, check) tuples; check(name) or None."""
    times = {name: [] for name, _, _, _ in commands}
    started = time.monotonic()
    for _ in range(rounds):
        for name, prepare, command, after in commands:
            if prepare:
                run(prepare)
            quiet("sync")
            begin = time.monotonic()
            run(command, stdout=subprocess.DEVNULL)
            times[name].append(time.monotonic() - begin)
            if after:
                after()
    base = statistics.median(times[reference])
    print("== %s (%d rounds, %.0f s)" % (label, rounds, time.monotonic() - started))
    for name, _, _, _ in commands:
        median = statistics.median(times[name])
        print("   %-34s %8.3f s  %5.2fx %s" % (name, median, median / base, reference))
    sys.stdout.flush()
    return {name: statistics.median(values) for name, values in times.items()}


def tree_cases(args, label, tree, cases, work):
    ours = args.cli + " --yes --quiet"
    name = os.path.basename(tree)
    shm = tempfile.mkdtemp(prefix="sorvalen-trees.", dir="/dev/shm")
    try:
        source = os.path.join(shm, "src")
        os.makedirs(source)
        run("cp -a %s %s/" % (tree, source))
        src = os.path.join(source, name)
        dst = os.path.join(shm, "dst")
        fresh = "rm -rf %s && mkdir -p %s" % (dst, dst)

        def checked(to):
            return lambda: check(src, os.path.join(to, name))

        if "tmpfs" in cases:
            measure("%s within tmpfs" % label, args.rounds, [
                ("ours", fresh, "%s %s %s" % (ours, src, dst), checked(dst)),
                ("ours --jobs 1", fresh, "%s --jobs 1 %s %s" % (ours, src, dst), checked(dst)),
                ("cp -a", fresh, "cp -a %s %s/" % (src, dst), checked(dst)),
                ("tar | tar", fresh, "tar -C %s -cf - %s | tar -C %s -xpf -" % (source, name, dst),
                 checked(dst)),
                ("rsync -aHAX", fresh, "rsync -aHAX %s %s/" % (src, dst), checked(dst)),
            ], "cp -a")
        if "twocores" in cases:
            measure("%s within tmpfs, two cores" % label, args.rounds, [
                ("ours", fresh, "taskset -c 0,1 %s %s %s" % (ours, src, dst), checked(dst)),
                ("cp -a", fresh, "taskset -c 0,1 cp -a %s %s/" % (src, dst), checked(dst)),
            ], "cp -a")
        disk_cases = [c for c in ("xfs", "inxfs", "verify", "move") if c in cases]
        if disk_cases:
            image = Image(work, "xfs", args.image_gib)
            try:
                xdst = os.path.join(image.mount, "dst")
                xfresh = "rm -rf %s && mkdir -p %s" % (xdst, xdst)
                if "xfs" in cases:
                    measure("%s tmpfs -> xfs" % label, args.rounds, [
                        ("ours", xfresh, "%s %s %s" % (ours, src, xdst), checked(xdst)),
                        ("cp -a && sync -f", xfresh,
                         "cp -a %s %s/ && sync -f %s" % (src, xdst, xdst), checked(xdst)),
                        ("tar | tar && sync -f", xfresh,
                         "tar -C %s -cf - %s | tar -C %s -xpf - && sync -f %s"
                         % (source, name, xdst, xdst), checked(xdst)),
                        ("rsync -aHAX && sync -f", xfresh,
                         "rsync -aHAX %s %s/ && sync -f %s" % (src, xdst, xdst), checked(xdst)),
                    ], "cp -a && sync -f")
                if "verify" in cases:
                    measure("%s tmpfs -> xfs, verified" % label, args.rounds, [
                        ("ours --verify", xfresh, "%s --verify %s %s" % (ours, src, xdst),
                         checked(xdst)),
                        ("ours", xfresh, "%s %s %s" % (ours, src, xdst), checked(xdst)),
                    ], "ours")
                if "inxfs" in cases or "move" in cases:
                    xsrc_root = os.path.join(image.mount, "src")
                    run("rm -rf %s && mkdir -p %s && cp -a %s %s/ && sync -f %s"
                        % (xsrc_root, xsrc_root, src, xsrc_root, xsrc_root))
                    xsrc = os.path.join(xsrc_root, name)
                    if "inxfs" in cases:
                        measure("%s within xfs" % label, args.rounds, [
                            ("ours", xfresh, "%s %s %s" % (ours, xsrc, xdst),
                             lambda: check(xsrc, os.path.join(xdst, name))),
                            ("cp -a && sync -f", xfresh,
                             "cp -a %s %s/ && sync -f %s" % (xsrc, xdst, xdst),
                             lambda: check(xsrc, os.path.join(xdst, name))),
                        ], "cp -a && sync -f")
                    if "move" in cases:
                        # Each move goes there and the tree is put back untimed; the moved tree
                        # is checked against the tmpfs original.
                        moved = lambda: check(src, os.path.join(xdst, name))
                        # The moved tree goes back where it came from; a copy left there by
                        # the case before goes.
                        restore = ("if [ -d {s}/{n} ]; then rm -rf {d}; "
                                   "else mv {d}/{n} {s}/; fi; rm -rf {d}; mkdir -p {d}").format(
                                       s=xsrc_root, n=name, d=xdst)
                        measure("%s moved within xfs" % label, args.rounds, [
                            ("ours --move", restore, "%s --move %s %s" % (ours, xsrc, xdst),
                             moved),
                            ("mv", restore, "mv %s %s/" % (xsrc, xdst), moved),
                        ], "mv")
            finally:
                image.close()
        if "inbtrfs" in cases:
            image = Image(work, "btrfs", args.image_gib)
            try:
                bsrc_root = os.path.join(image.mount, "src")
                run("mkdir -p %s && cp -a %s %s/ && sync -f %s"
                    % (bsrc_root, src, bsrc_root, bsrc_root))
                bsrc = os.path.join(bsrc_root, name)
                bdst = os.path.join(image.mount, "dst")
                bfresh = "rm -rf %s && mkdir -p %s" % (bdst, bdst)
                measure("%s within btrfs" % label, args.rounds, [
                    ("ours", bfresh, "%s %s %s" % (ours, bsrc, bdst),
                     lambda: check(bsrc, os.path.join(bdst, name))),
                    ("cp -a && sync -f", bfresh,
                     "cp -a %s %s/ && sync -f %s" % (bsrc, bdst, bdst),
                     lambda: check(bsrc, os.path.join(bdst, name))),
                ], "cp -a && sync -f")
            finally:
                image.close()
    finally:
        shutil.rmtree(shm, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", default="tmpfs,twocores,xfs,inxfs,inbtrfs,verify,move")
    parser.add_argument("--trees", default="linux,usr")
    parser.add_argument("--usr", default="/usr", help="the folder of the usr tree")
    parser.add_argument("--work", default="/var/tmp/sorvalen-trees")
    parser.add_argument("--image-gib", type=int, default=0,
                        help="size of each file system image (default: from the tree)")
    args = parser.parse_args()
    cases = set(args.cases.split(","))
    needs_root = cases & {"xfs", "inxfs", "inbtrfs", "verify", "move"}
    if needs_root and os.geteuid() != 0:
        sys.exit("trees: the file system images need root (or leave out %s)"
                 % ",".join(sorted(needs_root)))
    os.makedirs(args.work, exist_ok=True)
    for tree_name in args.trees.split(","):
        tree = linux_tree(args.work) if tree_name == "linux" else args.usr
        size = int(subprocess.run(["du", "-sxm", tree], capture_output=True,
                                  text=True).stdout.split()[0])
        if not args.image_gib:
            # Source, a copy and the file system's own room.
            args.image_gib = max(4, size * 3 // 1024 + 2)
        tree_cases(args, tree_name, tree, cases, args.work)
        args.image_gib = 0


if __name__ == "__main__":
    main()
