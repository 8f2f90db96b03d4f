// What kind of file system a folder lies on, and what follows for a copy made there: whether it
// tells letter case apart, which names it refuses, how large a file it can hold, at what
// precision it keeps times, whether syncfs reaches its storage, and how much room is left. USB
// sticks and disks of other systems (FAT, exFAT, NTFS), whether in the kernel or through FUSE,
// differ from a Linux file system in each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvalen {

enum class FileSystemKind {
    Posix,    // a Linux file system (ext4, xfs, btrfs, tmpfs, ...): every property kept
    Fat,      // FAT12/16/32 (vfat, msdos, fusefat)
    Exfat,    // exFAT (the kernel's driver or exfat-fuse)
    Ntfs,     // NTFS (ntfs3, ntfs-3g)
    Smb,      // an SMB share (cifs, smb3)
    Network,  // another network file system (NFS, 9p, ...)
    Fuse,     // another user-space file system (sshfs, rclone, ...), or one not recognised
};

// Whether names that differ only in letter case are one name in a folder.
enum class CaseRule {
    Exact,  // told apart
    Folds,  // one name
    Probe,  // not known from the kind: look at the folder
};

// What the program knows of the file system that holds a descriptor.
struct FileSystemDescription {
    FileSystemKind kind = FileSystemKind::Posix;
    bool userSpace = false;  // served through FUSE: syncfs does not reach the server's storage
    // "exFAT", "FAT32", "NTFS", "ext4", "fuse.sshfs": the name the user knows it by.
    std::string typeName;
    // The most one file may hold (FAT: 4 GiB - 1 byte); 0 where no limit is known.
    std::int64_t maxFileSize = 0;
    std::int64_t freeBytes = -1;   // for this user (f_bavail); -1 where unknown
    std::int64_t freeInodes = -1;  // for this user (f_favail); -1 where it counts none
    std::int64_t usedBytes = -1;   // all that the file system holds; -1 where unknown
    std::int64_t usedInodes = -1;  // the inodes in use; -1 where it counts none
    std::int64_t blockSize = 0;    // the unit a file takes room in (f_frsize: a cluster)
};

// How names that differ in letter case are treated on a kind of file system.
CaseRule CaseRuleOf(FileSystemKind kind);
// True for the kinds whose names follow the rules of Windows (FAT, exFAT, NTFS).
bool HasWindowsNames(FileSystemKind kind);
// The step in nanoseconds at which the kind keeps modification times (FAT: 2 s, exFAT: 10 ms,
// NTFS and SMB: 100 ns, Linux: 1 ns); 0 where not known from the kind.
std::int64_t TimeStepOf(FileSystemKind kind);

// What statfs f_type, the mount table's type and (for a FUSE block device) the device's boot
// sector tell: filled in for the real file system behind a descriptor. fd is a held folder or
// file; 0 or -errno.
int DescribePosixFileSystem(int fd, FileSystemDescription* out);

// The kind for a FUSE mount's type from the mount table ("fuse.fusefat", "fuseblk") and, for a
// block device, the first bytes of the device (its boot sector); bootSector may be empty.
FileSystemKind FuseKind(std::string_view mountType, std::string_view bootSector,
                        std::string* typeName);

}  // namespace sorvalen
