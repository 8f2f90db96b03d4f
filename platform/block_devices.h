// The devices behind a file system, as a Linux user knows them: the whole disk of a partition,
// the disk that holds a loop device's image, the disks under a device-mapper or md device, the
// devices of a btrfs file system. Read from sysfs and the mount table, whose roots a test may
// point at a tree of its own.
//
// A virtual machine's disk (virtio, Xen) says it spins (queue/rotational is 1) because its
// driver has nothing better to say, not because the host's storage does: it counts as not
// spinning, unless the host does tell (a SCSI disk's rotation rate in its characteristics page).
// A block device without hardware (zram, a RAM disk, nbd) cannot spin either.
#pragma once

#include <cstdint>
#include <string>

namespace sorvalen {

class FileSystem;

// What is behind the file system of one st_dev.
struct DeviceInfo {
    // The whole disks behind it as "major:minor", sorted and joined by "+" ("8:0", "8:0+8:16"
    // for btrfs over two disks): two file systems with one key share their devices. Empty
    // where known is false or where there is no block device.
    std::string key;
    // Every layer down to the disks was found, or the file system has no block device at all.
    // Where it is false, the flags below still tell what was found.
    bool known = false;
    bool noBlockDevice = false;  // tmpfs, a network or FUSE mount: nothing behind it spins
    bool rotational = false;     // some disk behind it spins
    bool removable = false;      // some disk behind it is removable or attached through USB
    bool isVirtual = false;      // some disk behind it is a virtual machine's or has no hardware
};

// Where the kernel's descriptions are read, and how far.
struct DeviceSources {
    std::string sysfs = "/sys";                      // the root of sysfs
    std::string mountinfo = "/proc/self/mountinfo";  // the mount table
    // Layers followed down from the file system (a loop image on a partition of dm over md is
    // four); a deeper chain is unknown.
    int maxDepth = 8;
};

// The devices behind the file system whose st_dev is device. folder is a path on it: a btrfs
// subvolume's st_dev is its own and not in the mount table, so the mount that holds folder is
// taken for it (only where that mount has no block device number either). A loop device's
// backing file is looked at through fs (Stat, following links).
DeviceInfo DescribeBlockDevice(std::uint64_t device, const std::string& folder, FileSystem& fs,
                               const DeviceSources& sources = {});

}  // namespace sorvalen
