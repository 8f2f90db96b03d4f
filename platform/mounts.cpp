#include "platform/mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include <fstream>
#include <ios>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/paths.h"

namespace sorvalen {

namespace {

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in mountinfo as \ooo (\040 and so on).
std::string Unescape(const std::string& field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The fields of one line, separated by single spaces (no field is empty in mountinfo).
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    std::string field;
    while (stream >> field) fields.push_back(field);
    return fields;
}

// The st_dev that a "major:minor" field names; 0 where the field is malformed.
std::uint64_t DeviceNumber(const std::string& field) {
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream in(field);
    if (!(in >> major >> colon >> minor) || colon != ':') return 0;
    return makedev(major, minor);
}

// True when mountPoint is path itself or one of its ancestors, component by component.
bool Contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

MountTable::MountTable(std::vector<MountEntry> entries) : entries_(std::move(entries)) {}

MountTable MountTable::Parse(const std::string& mountinfoText) {
    std::vector<MountEntry> entries;
    std::istringstream lines(mountinfoText);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const std::vector<std::string> fields = SplitFields(line);
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (separator + 1 >= fields.size()) continue;

        MountEntry entry;
        entry.mountPoint = Unescape(fields[4]);
        entry.fileSystemType = Unescape(fields[separator + 1]);
        entry.device = DeviceNumber(fields[2]);
        if (separator + 2 < fields.size()) entry.source = Unescape(fields[separator + 2]);
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
        while (entry.mountPoint.size() > 1 && entry.mountPoint.back() == '/') {
            entry.mountPoint.pop_back();
        }
        entries.push_back(std::move(entry));
    }
    return MountTable(std::move(entries));
}

MountTable MountTable::ReadCurrent() {
    return Read("/proc/self/mountinfo");
}

MountTable MountTable::Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return MountTable();
    // A failing read throws out of the stream buffer whatever the stream's exception mask says;
    // it counts as an unreadable table. Every path is then on "/", which stays safe: a move
    // tries the rename, and an EXDEV answer makes it a move by copying.
    try {
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        return Parse(text);
    } catch (const std::ios_base::failure&) {
        return MountTable();
    }
}

const MountEntry* MountTable::Find(const std::string& resolvedPath) const {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : entries_) {
        // ">=": a later mount on the same point is stacked on top of the earlier one.
        if (Contains(entry.mountPoint, resolvedPath) &&
            (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size())) {
            best = &entry;
        }
    }
    return best;
}

const MountEntry* MountTable::FindDevice(std::uint64_t device) const {
    const MountEntry* top = nullptr;
    for (const MountEntry& entry : entries_) {
        if (entry.device == device) top = &entry;
    }
    return top;
}

bool IsNetworkFileSystemType(const std::string& type) {
    static const char* const kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3",      "smbfs",
                                                "9p",  "afs",  "ceph", "glusterfs", "lustre"};
    for (const char* network : kNetworkTypes) {
        if (type == network) return true;
    }
    // User-space file systems (sshfs, gvfs, rclone, ...) are as slow and as shared as a network;
    // not the servers of a local disk's file system (a FAT, exFAT or NTFS stick), which are
    // mounted as fuseblk or under their own name.
    static const char* const kLocalDiskServers[] = {"fuse.fusefat", "fuse.exfat", "fuse.ntfs-3g",
                                                    "fuse.lowntfs-3g", "fuse.fuse2fs"};
    for (const char* local : kLocalDiskServers) {
        if (type == local) return false;
    }
    return type.size() > 5 && type.compare(0, 5, "fuse.") == 0;
}

MountDriveResolver::MountDriveResolver(FileSystem& fs) : fs_(fs) {}

MountDriveResolver::MountDriveResolver(MountTable table, FileSystem& fs)
    : table_(std::move(table)), fs_(fs) {}

const MountTable& MountDriveResolver::Table() {
    if (!table_) table_ = MountTable::ReadCurrent();
    return *table_;
}

std::string MountDriveResolver::DrivePart(const std::string& path) {
    // The drive is a property of the folder that holds the name (a rename acts there, and a
    // link as the last name is not followed), so one answer serves all files of a folder.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string_view folderPart(path.data(), slash + 1);
        for (const RecentDrive& recent : recentDrives_) {
            if (!recent.folder.empty() && recent.folder == folderPart) return recent.drive;
        }
    }
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string drive;
    const auto known = folder.empty() ? drivesByFolder_.end() : drivesByFolder_.find(folder);
    if (known != drivesByFolder_.end()) {
        drive = known->second;
    } else {
        const MountEntry* entry = Table().Find(ResolvedFolder(folder));
        drive = entry != nullptr ? entry->mountPoint : "/";
        if (!folder.empty()) drivesByFolder_.emplace(folder, drive);
    }
    if (!folder.empty()) {
        recentDrives_[nextRecent_] = {folder, drive};
        nextRecent_ = 1 - nextRecent_;
    }
    return drive;
}

std::string MountDriveResolver::ResolvedFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/' || folder == "/") return ResolvePathLeniently(folder);
    const auto known = resolvedByFolder_.find(folder);
    if (known != resolvedByFolder_.end()) return known->second;
    const std::string path = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    std::string resolved;
    FileStat st;
    // A plain folder is its parent's resolved text and its name; a link, a missing name or a
    // name that is not plain goes the long way. A path too long to look at by its text is a
    // folder of a deep tree (reached one name at a time); the long way would cost its depth
    // squared.
    const bool plainName = !name.empty() && name != "." && name != "..";
    const int looked = fs_.Lstat(path, &st);
    if (plainName && ((looked == 0 && st.isDirectory) || looked == -ENAMETOOLONG)) {
        resolved = ResolvedFolder(path.substr(0, slash + 1));
        if (resolved.empty() || resolved.back() != '/') resolved += '/';
        resolved += name;
    } else {
        resolved = ResolvePathLeniently(folder);
    }
    resolvedByFolder_.emplace(folder, resolved);
    return resolved;
}

bool MountDriveResolver::IsNetworkFolder(const std::string& folder) {
    if (folder.compare(0, 2, "//") == 0) return true;
    const std::string asFolder = (folder.empty() || folder.back() == '/') ? folder : folder + "/";
    const auto known = networkByFolder_.find(asFolder);
    if (known != networkByFolder_.end()) return known->second;
    const MountEntry* entry = Table().Find(DrivePart(asFolder));
    const bool network = entry != nullptr && IsNetworkFileSystemType(entry->fileSystemType);
    networkByFolder_.emplace(asFolder, network);
    return network;
}

}  // namespace sorvalen
