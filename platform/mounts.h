// The drive part of a path: on Linux, the mount point of the file system that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

struct MountEntry {
    std::string mountPoint;      // unescaped (\040 -> space), no trailing "/" except for "/"
    std::string fileSystemType;  // "ext4", "nfs4", "fuse.sshfs", ...
    // The st_dev of the mount's file system (its major:minor field); major 0 for a file system
    // without a block device of its own (tmpfs, network, FUSE, btrfs).
    std::uint64_t device = 0;
    std::string source{};  // "/dev/sda2", "host:/export", "tmpfs": unescaped; "" where missing
};

// The mount table, parsed from the text of /proc/self/mountinfo.
class MountTable {
  public:
    MountTable() = default;
    explicit MountTable(std::vector<MountEntry> entries);
    // Parses mountinfo text; malformed lines are ignored.
    static MountTable Parse(const std::string& mountinfoText);
    // Reads /proc/self/mountinfo; an empty table when it cannot be read.
    static MountTable ReadCurrent();
    // Reads the mountinfo text of the file at path; an empty table when it cannot be read.
    static MountTable Read(const std::string& path);

    const std::vector<MountEntry>& Entries() const { return entries_; }
    // The entry with the longest mount point that contains the already resolved absolute path,
    // or nullptr. With several entries of one mount point, the last one (the top mount) wins.
    const MountEntry* Find(const std::string& resolvedPath) const;
    // The top mount (the last entry) of the file system whose st_dev is device, or nullptr.
    const MountEntry* FindDevice(std::uint64_t device) const;

  private:
    std::vector<MountEntry> entries_;
};

// True for the network and user-space file-system types (nfs, nfs4, cifs, smb3, smbfs, 9p, afs,
// ceph, glusterfs, lustre, and every fuse.* type such as fuse.sshfs but those of a local disk's
// file system such as fuse.fusefat).
bool IsNetworkFileSystemType(const std::string& type);

// Answers the two questions the run asks of a path: on which drive is it, and is it a network
// path. Tests pass their own.
class DriveResolver {
  public:
    virtual ~DriveResolver() = default;
    // The drive part of a file or folder path: the mount point (e.g. "/" or "/mnt/usb") of the
    // folder that holds its last name; a folder path ends with "/".
    virtual std::string DrivePart(const std::string& path) = 0;
    // True when the folder text begins with "//" or lies on a network or user-space file system.
    virtual bool IsNetworkFolder(const std::string& folder) = 0;
};

// The real resolver over a mount table; remembers the answer per folder text for one run.
class MountDriveResolver : public DriveResolver {
  public:
    // Over the current mount table, read at the first question: a program that never asks
    // (help, a refused command line, a window closed unused) never reads it.
    explicit MountDriveResolver(FileSystem& fs = SystemFileSystem());
    // Over the given table.
    explicit MountDriveResolver(MountTable table, FileSystem& fs = SystemFileSystem());
    std::string DrivePart(const std::string& path) override;
    bool IsNetworkFolder(const std::string& folder) override;

  private:
    std::optional<MountTable> table_;  // empty until the current table is first needed
    FileSystem& fs_;
    // Answers per folder text: a run asks for the source and the destination of every job in
    // turn, so one remembered folder would miss every time.
    std::unordered_map<std::string, std::string> drivesByFolder_;
    // The two folders asked about last (a job's source and its destination) and their drives,
    // compared without building the folder's text.
    struct RecentDrive {
        std::string folder;
        std::string drive;
    };
    RecentDrive recentDrives_[2];
    int nextRecent_ = 0;  // the entry the next new answer replaces
    std::unordered_map<std::string, bool> networkByFolder_;
    // Resolved folder texts (no final "/" but for the root): a tree's folders are resolved from
    // their parent's answer with one look at their own name, instead of the whole path anew.
    std::unordered_map<std::string, std::string> resolvedByFolder_;

    // The resolved text of folder (ending with "/"), as ResolvePathLeniently gives it.
    std::string ResolvedFolder(const std::string& folder);
    // The table, read now when none was given and this is the first question.
    const MountTable& Table();
};

}  // namespace sorvalen
