/*
 * Works out what kind of file system lies behind an open descriptor, and turns a kind into rules
 * on letter case, names and time steps. DescribePosixFileSystem takes the room figures from
 * fstatvfs and the kind from the magic number of fstatfs. Only the FUSE magic needs more: the
 * mount's type is looked up by device number, the boot sector is read for a fuseblk mount, and
 * FuseKind judges both. Nothing is cached between calls, so the mount table is read afresh for
 * each FUSE descriptor.
 */
#include "platform/file_system_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/mounts.h"

namespace sorvalen {

namespace {

// statfs f_type values (linux/magic.h and the drivers' own).
constexpr std::int64_t kMsdosMagic = 0x4d44;
constexpr std::int64_t kExfatMagic = 0x2011BAB0;
constexpr std::int64_t kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr std::int64_t kNtfs3Magic = 0x7366746e;  // ntfs3
constexpr std::int64_t kCifsMagic = 0xFF534D42;
constexpr std::int64_t kSmb2Magic = 0xFE534D42;
constexpr std::int64_t kSmbMagic = 0x517B;
constexpr std::int64_t kFuseMagic = 0x65735546;
constexpr std::int64_t kNfsMagic = 0x6969;
constexpr std::int64_t kV9fsMagic = 0x01021997;
constexpr std::int64_t kCephMagic = 0x00c36400;
constexpr std::int64_t kExt4Magic = 0xEF53;
constexpr std::int64_t kXfsMagic = 0x58465342;
constexpr std::int64_t kBtrfsMagic = 0x9123683E;
constexpr std::int64_t kTmpfsMagic = 0x01021994;

// FAT keeps a file's length in an unsigned 32-bit field, hence this bound.
constexpr std::int64_t kFatFileLimit = 0xFFFFFFFFll;  // 4 GiB - 1 byte

// The length is tested first because substr throws when at lies past the end. An empty boot sector
// thus matches nothing, and an eight-character mark at 82 needs at least 90 bytes.
bool Has(std::string_view text, std::size_t at, std::string_view what) {
    return text.size() >= at + what.size() && text.substr(at, what.size()) == what;
}

// The mount table's type and source of the mount whose device is st_dev device.
bool MountOfDevice(dev_t device, std::string* type, std::string* source) {
    const MountTable table = MountTable::ReadCurrent();
    const MountEntry* entry = table.FindDevice(device);
    // The outputs stay untouched here, so the caller's defaults stand.
    if (entry == nullptr) return false;
    *type = entry->fileSystemType;
    *source = entry->source;
    return true;
}

// The first 512 bytes of a block device named by the mount table; empty where it cannot be read
// (an unprivileged user, a source that is no block device).
std::string BootSector(const std::string& source) {
    if (source.rfind("/dev/", 0) != 0) return {};
    struct stat st {};
    // Looked at before opening, so that a source seen to be something other than a block device is
    // not opened; a symbolic link counts as one of those.
    if (::lstat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string sector(512, '\0');
    struct stat held {};
    ssize_t got = -1;
    // The name may have changed hands between lstat and open, so the descriptor itself is checked
    // again; if that fails, got stays -1 and the answer is empty.
    if (::fstat(fd, &held) == 0 && S_ISBLK(held.st_mode)) got = ::pread(fd, sector.data(), 512, 0);
    ::close(fd);
    if (got != 512) return {};
    return sector;
}

void SetKind(FileSystemDescription* out, FileSystemKind kind, std::string typeName) {
    out->kind = kind;
    out->typeName = std::move(typeName);
    if (kind == FileSystemKind::Fat) out->maxFileSize = kFatFileLimit;
}

}  // namespace

CaseRule CaseRuleOf(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::Posix:
            return CaseRule::Exact;
        case FileSystemKind::Fat:
        case FileSystemKind::Exfat:
            return CaseRule::Folds;
        case FileSystemKind::Smb:   // Windows folds; Samba with POSIX extensions does not
        case FileSystemKind::Ntfs:  // by its mount options (ntfs-3g tells case apart by default)
        case FileSystemKind::Network:
        case FileSystemKind::Fuse:
            return CaseRule::Probe;
    }
    // Reached only by a value outside the enum, which gets the cautious answer. With no default
    // label, a compiler can warn when a new kind is not handled.
    return CaseRule::Probe;
}

bool HasWindowsNames(FileSystemKind kind) {
    return kind == FileSystemKind::Fat || kind == FileSystemKind::Exfat ||
           kind == FileSystemKind::Ntfs;
}

std::int64_t TimeStepOf(FileSystemKind kind) {
    switch (kind) {
        case FileSystemKind::Posix:
            return 1;
        case FileSystemKind::Fat:
            return 2'000'000'000;
        case FileSystemKind::Exfat:
            return 10'000'000;
        case FileSystemKind::Ntfs:
        case FileSystemKind::Smb:
            return 100;
        case FileSystemKind::Network:
        case FileSystemKind::Fuse:
            return 0;
    }
    return 0;
}

// The subtype decides before the boot sector. "fuse.fusefat" gives "fusefat" and so FAT; "fuseblk"
// lacks the "fuse." prefix, so its subtype is empty and only the boot sector can tell. When
// neither matches, typeName keeps the mount type, such as "fuse.sshfs".
FileSystemKind FuseKind(std::string_view mountType, std::string_view bootSector,
                        std::string* typeName) {
    *typeName = std::string(mountType);
    const std::string_view subtype =
        mountType.rfind("fuse.", 0) == 0 ? mountType.substr(5) : std::string_view{};
    if (subtype == "fusefat" || subtype == "vfat" || subtype == "fat") {
        *typeName = "FAT";
        return FileSystemKind::Fat;
    }
    if (subtype == "exfat" || subtype == "exfat-fuse") {
        *typeName = "exFAT";
        return FileSystemKind::Exfat;
    }
    if (subtype == "ntfs-3g" || subtype == "ntfs" || subtype == "lowntfs-3g") {
        *typeName = "NTFS";
        return FileSystemKind::Ntfs;
    }
    // A block device's boot sector names what is on it (exfat-fuse and ntfs-3g mount as fuseblk).
    if (Has(bootSector, 3, "EXFAT   ")) {
        *typeName = "exFAT";
        return FileSystemKind::Exfat;
    }
    if (Has(bootSector, 3, "NTFS    ")) {
        *typeName = "NTFS";
        return FileSystemKind::Ntfs;
    }
    // FAT32 has a longer header than FAT12 and FAT16, so its type text lies at byte 82 instead of
    // 54.
    if (Has(bootSector, 82, "FAT32   ")) {
        *typeName = "FAT32";
        return FileSystemKind::Fat;
    }
    if (Has(bootSector, 54, "FAT12   ") || Has(bootSector, 54, "FAT16   ")) {
        *typeName = "FAT";
        return FileSystemKind::Fat;
    }
    return FileSystemKind::Fuse;
}

int DescribePosixFileSystem(int fd, FileSystemDescription* out) {
    *out = FileSystemDescription{};
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return -errno;
    struct statvfs vfs {};
    // A failure here is not an error: the figures keep their "unknown" defaults and the kind is
    // still found.
    if (::fstatvfs(fd, &vfs) == 0) {
        const auto unit = static_cast<std::int64_t>(vfs.f_frsize);
        out->blockSize = unit;
        // A user-space server that does not answer statfs shows a size of 0: room unknown.
        if (vfs.f_blocks != 0) {
            // f_bavail leaves out blocks reserved for root, f_bfree includes them. With 100 blocks
            // of 4096 bytes, 30 free and 25 available, freeBytes is 102400 and usedBytes 286720,
            // which together fall short of the whole.
            out->freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * unit;
            out->usedBytes = static_cast<std::int64_t>(vfs.f_blocks - vfs.f_bfree) * unit;
        }
        // FAT and exFAT count no inodes: 0 of 0.
        if (vfs.f_files != 0) {
            out->freeInodes = static_cast<std::int64_t>(vfs.f_favail);
            out->usedInodes = static_cast<std::int64_t>(vfs.f_files - vfs.f_ffree);
        }
    }
    // Where f_type is a signed 32-bit word, 0xFF534D42 would widen to a negative number and miss
    // its case; going through uint32_t keeps it positive.
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(fs.f_type));
    switch (type) {
        case kMsdosMagic:
            SetKind(out, FileSystemKind::Fat, "FAT");
            return 0;
        case kExfatMagic:
            SetKind(out, FileSystemKind::Exfat, "exFAT");
            return 0;
        case kNtfsMagic:
        case kNtfs3Magic:
            SetKind(out, FileSystemKind::Ntfs, "NTFS");
            return 0;
        case kCifsMagic:
        case kSmb2Magic:
        case kSmbMagic:
            SetKind(out, FileSystemKind::Smb, "SMB");
            return 0;
        case kNfsMagic:
        case kV9fsMagic:
        case kCephMagic:
            SetKind(out, FileSystemKind::Network, type == kNfsMagic ? "NFS" : "network");
            return 0;
        // ext2 and ext3 share this magic, so they are named "ext4" too.
        case kExt4Magic:
            SetKind(out, FileSystemKind::Posix, "ext4");
            return 0;
        case kXfsMagic:
            SetKind(out, FileSystemKind::Posix, "xfs");
            return 0;
        case kBtrfsMagic:
            SetKind(out, FileSystemKind::Posix, "btrfs");
            return 0;
        case kTmpfsMagic:
            SetKind(out, FileSystemKind::Posix, "tmpfs");
            return 0;
        case kFuseMagic:
            break;
        // An unlisted magic is treated as a Linux file system, with an empty name.
        default:
            SetKind(out, FileSystemKind::Posix, "");
            return 0;
    }
    out->userSpace = true;
    struct stat st {};
    // "fuse" stands if the mount cannot be found; FuseKind then answers Fuse under that name.
    std::string mountType = "fuse", source;
    if (::fstat(fd, &st) == 0) MountOfDevice(st.st_dev, &mountType, &source);
    std::string typeName;
    const FileSystemKind kind =
        FuseKind(mountType, mountType == "fuseblk" ? BootSector(source) : std::string(), &typeName);
    // A FAT volume served through FUSE gets its file size limit here as well, while userSpace
    // stays true.
    SetKind(out, kind, typeName);
    return 0;
}

}  // namespace sorvalen
