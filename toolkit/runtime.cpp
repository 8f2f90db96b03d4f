#include "toolkit/runtime.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sorvalen {

std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback, FileSystem& fs) {
    // Only a regular file is opened: a FIFO or a device could block or have no size. A link is
    // copied as a link, never followed, and so counts as 0 bytes.
    FileStat pathStat;
    if (fs.Lstat(path, &pathStat) != 0) return fallback;
    if (pathStat.isSymlink) return 0;
    if (!pathStat.isRegular) return fallback;
    const int fd = fs.OpenRead(path);
    if (fd < 0) return fallback;
    std::int64_t result = fallback;
    FileStat openStat;
    // "Shared with nobody": a file that another open holds locked counts as unreadable.
    if (fs.LockExclusive(fd) == 0 && fs.Fstat(fd, &openStat) == 0 && openStat.isRegular) {
        result = openStat.size;
    }
    fs.Close(fd);
    return result;
}

FlockSnapshot FlockSnapshot::Read() {
    std::ifstream file("/proc/locks", std::ios::binary);
    if (!file) return FlockSnapshot();
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (...) {
        return FlockSnapshot();
    }
    if (file.bad()) return FlockSnapshot();
    return Parse(text);
}

FlockSnapshot FlockSnapshot::Parse(const std::string& text) {
    // "1: FLOCK  ADVISORY  WRITE 4273 fe:00:10953419 0 EOF"; blocked waiters ("1: -> FLOCK ...")
    // hold nothing. Device numbers are hexadecimal, the inode decimal.
    FlockSnapshot snapshot;
    snapshot.valid_ = true;
    snapshot.user_ = geteuid();
    snapshot.group_ = getegid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        snapshot.groups_.resize(static_cast<std::size_t>(count));
        const int got = getgroups(count, snapshot.groups_.data());
        snapshot.groups_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string ordinal, kind, mode, access, pid, id;
        if (!(fields >> ordinal >> kind) || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> id)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        snapshot.held_.emplace_back(makedev(major, minor), inode);
    }
    std::sort(snapshot.held_.begin(), snapshot.held_.end());
    return snapshot;
}

bool FlockSnapshot::Holds(std::uint64_t device, std::uint64_t inode) const {
    return std::binary_search(held_.begin(), held_.end(), std::make_pair(device, inode));
}

bool FlockSnapshot::MayRead(const FileStat& st) const {
    if (user_ == 0) return true;
    if (st.owner == user_) return (st.mode & S_IRUSR) != 0;
    if (st.group == group_) return (st.mode & S_IRGRP) != 0;
    for (const gid_t group : groups_) {
        if (group == st.group) return (st.mode & S_IRGRP) != 0;
    }
    return (st.mode & S_IROTH) != 0;
}

std::int64_t FileSizeOfBySnapshot(const std::string& path, std::int64_t fallback, FileSystem& fs,
                                  const FlockSnapshot& locks) {
    if (!locks.Valid()) return FileSizeOf(path, fallback, fs);
    FileStat st;
    if (fs.Lstat(path, &st) != 0) return fallback;
    if (st.isSymlink) return 0;  // a link, copied as one
    if (!st.isRegular || !locks.MayRead(st)) return fallback;
    if (locks.Holds(st.device, st.inode)) return fallback;
    return st.size;
}

}  // namespace sorvalen
