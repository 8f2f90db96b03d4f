#include "platform/block_devices.h"

#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "platform/paths.h"

namespace sorvalen {

namespace {

namespace stdfs = std::filesystem;

// The first line of a sysfs attribute without its newline; nothing where it cannot be read.
std::optional<std::string> ReadAttribute(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// A loop device's backing file: the whole attribute but its final newline, since a path may
// hold a newline of its own.
std::optional<std::string> ReadBackingFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text[0] != '/') return std::nullopt;
    return text;
}

bool Exists(const stdfs::path& path) {
    std::error_code error;
    return stdfs::exists(path, error);
}

// Where a link (or a path through links) leads; nothing where it leads nowhere.
std::optional<stdfs::path> Canonical(const stdfs::path& path) {
    std::error_code error;
    stdfs::path resolved = stdfs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

// The canonical targets of the entries of a folder of links (slaves/, a btrfs devices/).
std::vector<stdfs::path> LinkedDirs(const stdfs::path& folder) {
    std::vector<stdfs::path> dirs;
    std::error_code error;
    for (stdfs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (auto target = Canonical(it->path())) dirs.push_back(*target);
    }
    return dirs;
}

// The medium rotation rate of a SCSI disk's block device characteristics page (VPD B1, bytes
// 4-5): 0 not reported, 1 not rotating, 0x401-0xFFFE revolutions per minute.
bool HostSaysItSpins(const stdfs::path& disk) {
    std::ifstream in(disk / "device/vpd_pgb1", std::ios::binary);
    unsigned char page[6] = {};
    if (!in.read(reinterpret_cast<char*>(page), sizeof page)) return false;
    const unsigned rate = (unsigned{page[4]} << 8) | page[5];
    return rate >= 0x401 && rate <= 0xFFFE;
}

// What the devices found so far are, on the way down.
struct Found {
    std::set<std::string> disks;  // "major:minor" of each whole disk
    bool complete = true;         // no layer was missing
    bool noBlockDevice = false;
    bool rotational = false;
    bool removable = false;
    bool isVirtual = false;

    static Found Unknown() {
        Found found;
        found.complete = false;
        return found;
    }
    void Add(const Found& part) {
        disks.insert(part.disks.begin(), part.disks.end());
        complete = complete && part.complete;
        rotational = rotational || part.rotational;
        removable = removable || part.removable;
        isVirtual = isVirtual || part.isVirtual;
    }
};

class DeviceProbe {
  public:
    DeviceProbe(FileSystem& fs, const DeviceSources& sources) : fs_(fs), sources_(sources) {
        sysfs_ = Canonical(sources.sysfs).value_or(stdfs::path(sources.sysfs));
    }

    Found OfNumber(std::uint64_t device, const std::string& folder, int depth);

  private:
    FileSystem& fs_;
    const DeviceSources& sources_;
    stdfs::path sysfs_;                // sources_.sysfs with its links resolved
    std::optional<MountTable> table_;  // read at the first anonymous device

    Found OfBlockDir(const stdfs::path& dir, int depth);
    Found OfLoop(const stdfs::path& dir, int depth);
    Found OfDisk(const stdfs::path& dir);
    Found OfMount(const MountEntry& mount, int depth);
    std::optional<stdfs::path> BlockDirOfSource(const std::string& source);
    std::vector<stdfs::path> BtrfsDevices(const stdfs::path& dir);
    bool IsVirtualDisk(const stdfs::path& dir, const std::string& devicePath);
};

Found DeviceProbe::OfNumber(std::uint64_t device, const std::string& folder, int depth) {
    if (depth > sources_.maxDepth) return Found::Unknown();
    if (major(device) != 0) {
        const std::string number =
            std::to_string(major(device)) + ":" + std::to_string(minor(device));
        const auto dir = Canonical(sysfs_ / "dev/block" / number);
        return dir ? OfBlockDir(*dir, depth) : Found::Unknown();
    }
    // An anonymous device: what the mount table says of its file system.
    if (!table_) table_ = MountTable::Read(sources_.mountinfo);
    const MountEntry* mount = table_->FindDevice(device);
    if (mount == nullptr && !folder.empty()) {
        mount = table_->Find(ResolvePathLeniently(folder));
        // A mount with a real device number would be another file system than this st_dev's.
        if (mount != nullptr && major(mount->device) != 0) mount = nullptr;
    }
    return mount != nullptr ? OfMount(*mount, depth) : Found::Unknown();
}

Found DeviceProbe::OfMount(const MountEntry& mount, int depth) {
    // A network or FUSE mount's source may look like a device path but names no disk of ours.
    if (IsNetworkFileSystemType(mount.fileSystemType) || mount.source.rfind("/dev/", 0) != 0) {
        Found none;
        none.noBlockDevice = true;
        return none;
    }
    const auto dir = BlockDirOfSource(mount.source);
    if (!dir) return Found::Unknown();
    std::vector<stdfs::path> devices{*dir};
    if (mount.fileSystemType == "btrfs") devices = BtrfsDevices(*dir);
    Found all;
    for (const stdfs::path& device : devices) all.Add(OfBlockDir(device, depth + 1));
    return all;
}

// The sysfs folder of the block device a mount's source names: the kernel's name of the node
// the source leads to (/dev/mapper/x and /dev/disk/by-uuid/... are links), or the device-mapper
// device of that name where /dev is not to be seen.
std::optional<stdfs::path> DeviceProbe::BlockDirOfSource(const std::string& source) {
    const std::string name = stdfs::path(ResolvePathLeniently(source)).filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (auto dir = Canonical(sysfs_ / "class/block" / name)) return dir;
    if (source.rfind("/dev/mapper/", 0) != 0) return std::nullopt;
    const std::string mapped = source.substr(sizeof "/dev/mapper/" - 1);
    std::error_code error;
    for (stdfs::directory_iterator it(sysfs_ / "block", error), end; !error && it != end;
         it.increment(error)) {
        if (ReadAttribute(it->path() / "dm/name") == mapped) return Canonical(it->path());
    }
    return std::nullopt;
}

// Every device of the btrfs file system that dir (one of them) belongs to; dir alone where
// sysfs does not list them.
std::vector<stdfs::path> DeviceProbe::BtrfsDevices(const stdfs::path& dir) {
    std::error_code error;
    for (stdfs::directory_iterator it(sysfs_ / "fs/btrfs", error), end; !error && it != end;
         it.increment(error)) {
        std::vector<stdfs::path> devices = LinkedDirs(it->path() / "devices");
        for (const stdfs::path& device : devices) {
            if (device == dir) return devices;
        }
    }
    return {dir};
}

Found DeviceProbe::OfBlockDir(const stdfs::path& dir, int depth) {
    if (depth > sources_.maxDepth) return Found::Unknown();
    // A partition's folder lies in its disk's.
    if (Exists(dir / "partition")) return OfBlockDir(dir.parent_path(), depth);
    if (Exists(dir / "loop")) return OfLoop(dir, depth);
    const std::vector<stdfs::path> slaves = LinkedDirs(dir / "slaves");
    if (slaves.empty()) return OfDisk(dir);
    // Device-mapper and md: the devices they are made of.
    Found all;
    for (const stdfs::path& slave : slaves) all.Add(OfBlockDir(slave, depth + 1));
    return all;
}

// A loop device is the device that holds its image, whatever its own flags say.
Found DeviceProbe::OfLoop(const stdfs::path& dir, int depth) {
    const auto backing = ReadBackingFile(dir / "loop/backing_file");
    FileStat st;
    // No backing file (an unbound device), or one deleted since ("... (deleted)") or out of sight.
    if (!backing || fs_.Stat(*backing, &st) != 0) return Found::Unknown();
    return OfNumber(st.device, *backing, depth + 1);
}

Found DeviceProbe::OfDisk(const stdfs::path& dir) {
    Found disk;
    const auto number = ReadAttribute(dir / "dev");
    const auto rotational = ReadAttribute(dir / "queue/rotational");
    if (!number || !rotational) return Found::Unknown();
    disk.disks.insert(*number);
    // The path below the sysfs root: the bus the disk hangs on, as /sys/devices shows it.
    const std::string devicePath = dir.lexically_relative(sysfs_).string();
    disk.removable =
        ReadAttribute(dir / "removable") == "1" || devicePath.find("/usb") != std::string::npos;
    disk.isVirtual = IsVirtualDisk(dir, devicePath);
    disk.rotational = disk.isVirtual ? HostSaysItSpins(dir) : *rotational == "1";
    return disk;
}

// A disk without hardware of its own (under devices/virtual: zram, a RAM disk, nbd), or one a
// hypervisor gives: virtio (vd*, or a SCSI disk on a virtio controller) and Xen (xvd*).
bool DeviceProbe::IsVirtualDisk(const stdfs::path& dir, const std::string& devicePath) {
    if (devicePath.rfind("devices/virtual/", 0) == 0) return true;
    if (devicePath.find("/virtio") != std::string::npos) return true;
    std::error_code error;
    const stdfs::path driver = stdfs::read_symlink(dir / "device/driver", error);
    if (!error) return driver.filename() == "virtio_blk" || driver.filename() == "vbd";
    const std::string name = dir.filename();
    return name.rfind("vd", 0) == 0 || name.rfind("xvd", 0) == 0;
}

}  // namespace

DeviceInfo DescribeBlockDevice(std::uint64_t device, const std::string& folder, FileSystem& fs,
                               const DeviceSources& sources) {
    DeviceProbe probe(fs, sources);
    const Found found = probe.OfNumber(device, folder, 0);
    DeviceInfo info;
    info.noBlockDevice = found.noBlockDevice;
    info.known = found.complete && (found.noBlockDevice || !found.disks.empty());
    info.rotational = found.rotational;
    info.removable = found.removable;
    info.isVirtual = found.isVirtual;
    if (info.known) {
        for (const std::string& disk : found.disks)
            info.key += (info.key.empty() ? "" : "+") + disk;
    }
    return info;
}

}  // namespace sorvalen
