#include "platform/file_size.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

namespace sorvalen {

namespace {

// True when the lock that kept an open from the file (device, inode) is this process's own:
// asked of /proc/locks only then, as reading it is not free.
bool HeldByThisProcessOnly(std::uint64_t device, std::uint64_t inode) {
    const FlockSnapshot others = FlockSnapshot::Read();
    return others.Valid() && !others.Holds(device, inode);
}

// The size of a file whose open found it locked: its own size where only this process holds it.
std::int64_t SizeOfLocked(const OpenedFile& opened, const FileStat& looked, std::int64_t fallback) {
    const bool ownLock = opened.call != nullptr && std::string_view(opened.call) == "flock" &&
                         opened.error == EWOULDBLOCK;
    return ownLock && HeldByThisProcessOnly(looked.device, looked.inode) ? looked.size : fallback;
}

}  // namespace

std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback, FileSystem& fs) {
    // Only a regular file is opened: a FIFO or a device could block or have no size. A link is
    // copied as a link, never followed, and so counts as 0 bytes.
    FileStat pathStat;
    if (fs.Lstat(path, &pathStat) != 0) return fallback;
    if (pathStat.isSymlink) return 0;
    if (!pathStat.isRegular) return fallback;
    // Opened from its folder without following a link: a name swapped for a link to a device
    // since the look above is never opened.
    const std::size_t slash = path.rfind('/');
    const std::string folderPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int folder = fs.OpenFolder(folderPath);
    if (folder < 0) return fallback;
    // "Shared with nobody": a file that another open holds locked counts as unreadable.
    const OpenedFile opened =
        OpenExpectedFile(fs, folder, path.substr(slash == std::string::npos ? 0 : slash + 1),
                         pathStat, OpenLock::Source);
    fs.Close(folder);
    if (opened.fd < 0) return SizeOfLocked(opened, pathStat, fallback);
    fs.Close(opened.fd);
    return opened.stat.size;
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
    return Parse(text, ::getpid());
}

FlockSnapshot FlockSnapshot::ForFiles(FileSystem& fs, std::size_t count) {
    return fs.PrefersLockSnapshot(count) ? Read() : FlockSnapshot();
}

std::shared_future<FlockSnapshot> FlockSnapshot::StartForFiles(FileSystem& fs, std::size_t count) {
    std::promise<FlockSnapshot> ready;
    // Where /proc/locks cannot be opened the files are opened instead, which must be known
    // before the first of them is measured; opening it costs nothing, reading it waits.
    if (!fs.PrefersLockSnapshot(count) || !std::ifstream("/proc/locks")) {
        ready.set_value(FlockSnapshot());
        return ready.get_future().share();
    }
    try {
        return std::async(std::launch::async,
                          [] {
                              FlockSnapshot snapshot = Read();
                              // Read after all or not, the files counted meanwhile were opened by
                              // none.
                              snapshot.valid_ = true;
                              return snapshot;
                          })
            .share();
    } catch (const std::system_error&) {
        ready.set_value(Read());  // no thread to be had: read it here
        return ready.get_future().share();
    }
}

FlockSnapshot FlockSnapshot::Parse(const std::string& text, pid_t ownPid) {
    // "1: FLOCK  ADVISORY  WRITE 4273 fe:00:10953419 0 EOF"; blocked waiters ("1: -> FLOCK ...")
    // hold nothing. Device numbers are hexadecimal, the inode decimal.
    FlockSnapshot snapshot;
    snapshot.valid_ = true;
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
        if (ownPid > 0 && pid == std::to_string(ownPid)) continue;
        snapshot.held_.emplace_back(makedev(major, minor), inode);
    }
    std::sort(snapshot.held_.begin(), snapshot.held_.end());
    return snapshot;
}

bool FlockSnapshot::Holds(std::uint64_t device, std::uint64_t inode) const {
    return std::binary_search(held_.begin(), held_.end(), std::make_pair(device, inode));
}

ReadCredentials ReadCredentials::Current() {
    ReadCredentials credentials;
    credentials.user = geteuid();
    credentials.group = getegid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        credentials.groups.resize(static_cast<std::size_t>(count));
        const int read = getgroups(count, credentials.groups.data());
        credentials.groups.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    return credentials;
}

bool ReadCredentials::MayRead(const FileStat& st) const {
    if (user == 0) return true;
    if (st.owner == user) return (st.mode & S_IRUSR) != 0;
    if (st.group == group || std::find(groups.begin(), groups.end(), st.group) != groups.end()) {
        return (st.mode & S_IRGRP) != 0;
    }
    return (st.mode & S_IROTH) != 0;
}

namespace {

// FileSizeOfBySnapshot's answer for what a look at the path found.
std::int64_t SizeByLook(int lookResult, const FileStat& st, std::int64_t fallback,
                        const FlockSnapshot& locks, const ReadCredentials& credentials) {
    if (lookResult != 0) return fallback;
    if (st.isSymlink) return 0;  // a link, copied as one
    if (!st.isRegular || !credentials.MayRead(st)) return fallback;
    if (locks.Holds(st.device, st.inode)) return fallback;
    return st.size;
}

}  // namespace

FileSizes::FileSizes(FileSystem& fs)
    : FileSizes(fs, FlockSnapshot::Read(), ReadCredentials::Current()) {}

namespace {

std::shared_future<FlockSnapshot> ReadySnapshot(FlockSnapshot locks) {
    std::promise<FlockSnapshot> ready;
    ready.set_value(std::move(locks));
    return ready.get_future().share();
}

}  // namespace

FileSizes::FileSizes(FileSystem& fs, FlockSnapshot locks, ReadCredentials credentials)
    : FileSizes(fs, ReadySnapshot(std::move(locks)), std::move(credentials)) {}

FileSizes::FileSizes(FileSystem& fs, std::shared_future<FlockSnapshot> locks,
                     ReadCredentials credentials)
    : fs_(fs), pending_(std::move(locks)), credentials_(std::move(credentials)) {
    Settle(false);
}

void FileSizes::Settle(bool wait) {
    if (locks_ != nullptr) return;
    if (!wait && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    locks_ = &pending_.get();
    for (const Unsettled& file : unsettled_) {
        if (locks_->Holds(file.device, file.inode)) heldBytes_ += file.counted;
    }
    unsettled_.clear();
    unsettled_.shrink_to_fit();
}

std::int64_t FileSizes::HeldBytes() {
    Settle(true);
    return heldBytes_;
}

FileSizes::~FileSizes() {
    if (heldFd_ >= 0) fs_.Close(heldFd_);
}

std::int64_t FileSizes::Of(const std::string& folder, const std::string& name,
                           std::int64_t fallback) {
    if (!holding_ || folder != heldPath_) {
        if (heldFd_ >= 0) fs_.Close(heldFd_);
        // A folder that cannot be opened (search permission only) is looked into by path.
        heldFd_ = folder.empty() ? -1 : fs_.OpenFolder(folder);
        heldPath_ = folder;
        holding_ = true;
    }
    // A name with no file of its own (the folder itself), or a folder that could not be held, is
    // looked at by path, as lstat does.
    const bool held = heldFd_ >= 0 && !name.empty();
    Settle(false);
    const bool bySnapshot = locks_ == nullptr || locks_->Valid();
    if (!bySnapshot && !held) return FileSizeOf(folder + name, fallback, fs_);
    FileStat st;
    const int result = held ? fs_.ProbeAt(heldFd_, name, &st) : fs_.Lstat(folder + name, &st);
    if (locks_ != nullptr && locks_->Valid()) {
        return SizeByLook(result, st, fallback, *locks_, credentials_);
    }
    if (locks_ == nullptr) {
        static const FlockSnapshot kNoneHeld = FlockSnapshot::Parse("");
        const std::int64_t size = SizeByLook(result, st, fallback, kNoneHeld, credentials_);
        if (result == 0 && st.isRegular && size != fallback) {
            unsettled_.push_back({st.device, st.inode, size - fallback});
        }
        return size;
    }
    // What FileSizeOf does, from the held folder.
    if (result != 0) return fallback;
    if (st.isSymlink) return 0;
    if (!st.isRegular) return fallback;
    const OpenedFile opened = OpenExpectedFile(fs_, heldFd_, name, st, OpenLock::Source);
    if (opened.fd < 0) return SizeOfLocked(opened, st, fallback);
    fs_.Close(opened.fd);
    return opened.stat.size;
}

std::int64_t FileSizeOfBySnapshot(const std::string& path, std::int64_t fallback, FileSystem& fs,
                                  const FlockSnapshot& locks) {
    if (!locks.Valid()) return FileSizeOf(path, fallback, fs);
    FileStat st;
    const int result = fs.Lstat(path, &st);
    return SizeByLook(result, st, fallback, locks, ReadCredentials::Current());
}

}  // namespace sorvalen
