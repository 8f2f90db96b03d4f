// The temporary copy's life: created without a name or under a locked hidden name, closed with
// its lock kept, put in place without replacing (or over a file the job may replace), or removed.
#include <cerrno>
#include <utility>

#include "engine/temp_copy.h"

namespace sorvalen {

TempCopy& TempCopy::operator=(TempCopy&& other) noexcept {
    state_ = std::exchange(other.state_, State::None);
    fd_ = std::exchange(other.fd_, -1);
    folderFd_ = std::exchange(other.folderFd_, -1);
    name_ = std::move(other.name_);
    other.name_.clear();
    return *this;
}

int TempCopy::CreateUnnamed(FileSystem& fs, int folderFd) {
    const int fd = fs.CreateUnnamedAt(folderFd, 0600);
    if (fd < 0) return fd;
    fd_ = fd;
    folderFd_ = folderFd;
    state_ = State::Unnamed;
    return 0;
}

int TempCopy::CreateNamed(FileSystem& fs, int folderFd) {
    std::string name;
    const int fd = TakeTemporaryName(
        [&](const std::string& candidate) {
            // Nobody else may read the copy while it is written: it gets the source's mode only
            // when it is complete.
            const int created = fs.CreateExclusiveAt(folderFd, candidate, 0600);
            if (created < 0) return created;
            // A clean-up that got hold of it first removes it, and may have done so already when
            // the lock comes: the file then has no name left.
            const int locked = fs.LockExclusive(created);
            FileStat made;
            if (locked == -EWOULDBLOCK || (fs.Fstat(created, &made) == 0 && made.links == 0)) {
                fs.Close(created);
                return -EEXIST;
            }
            return created;
        },
        &name);
    if (fd < 0) return fd;
    fd_ = fd;
    folderFd_ = folderFd;
    name_ = name;
    state_ = State::Named;
    return 0;
}

int TempCopy::KeepLockAndClose(FileSystem& fs, const char** call) {
    if (state_ != State::Named) return 0;
    const int keeper = fs.Duplicate(fd_);
    if (keeper < 0) {
        *call = "fsync";
        const int synced = fs.Fsync(fd_);
        if (synced == 0) state_ = State::ClosedLocked;
        return synced;
    }
    *call = "close";
    const int closed = fs.Close(fd_);
    fd_ = keeper;
    state_ = State::ClosedLocked;
    return closed;
}

int TempCopy::GiveHiddenName(FileSystem& fs) {
    if (state_ != State::Unnamed) return 0;
    // Locked like every named copy, so that another run's clean-up leaves it alone.
    const int locked = fs.LockExclusive(fd_);
    if (locked != 0 && locked != -EOPNOTSUPP && locked != -ENOLCK) return locked;
    std::string name;
    const int linked = TakeTemporaryName(
        [&](const std::string& candidate) { return fs.LinkUnnamedAt(fd_, folderFd_, candidate); },
        &name);
    if (linked != 0) return linked;
    name_ = name;
    state_ = State::Named;
    return 0;
}

int TempCopy::Commit(FileSystem& fs, const std::string& name, bool replace, NoReplaceWay* way,
                     const char** call) {
    int placed = 0;
    if (state_ == State::Unnamed && !replace) {
        // Like the rename, the link never replaces.
        *call = "linkat";
        placed = fs.LinkUnnamedAt(fd_, folderFd_, name);
    } else {
        // Only a name can replace a file: a copy without one takes a hidden one first.
        *call = state_ == State::Unnamed ? "linkat" : "rename";
        placed = GiveHiddenName(fs);
        if (placed != 0) return placed;
        *call = "rename";
        placed = replace ? fs.RenameAt(folderFd_, name_, folderFd_, name)
                         : fs.RenameNoReplaceAt(folderFd_, name_, folderFd_, name, way);
    }
    if (placed != 0) return placed;
    name_.clear();  // it is the destination now
    state_ = State::Placed;
    return 0;
}

void TempCopy::Close(FileSystem& fs) {
    if (fd_ >= 0) fs.Close(fd_);
    fd_ = -1;
    if (state_ == State::Placed) state_ = State::None;
}

void TempCopy::Abandon(FileSystem& fs) {
    if (fd_ >= 0) fs.Close(fd_);
    fd_ = -1;
    name_.clear();
    state_ = State::None;
}

void TempCopy::Discard(FileSystem& fs) {
    if (fd_ >= 0) fs.Close(fd_);
    fd_ = -1;
    // A copy without a name is gone with its descriptor; a placed one is the destination.
    if (!name_.empty() && state_ != State::Placed) fs.UnlinkAt(folderFd_, name_);
    name_.clear();
    state_ = State::None;
}

}  // namespace sorvalen
