#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace sorvalen {

namespace {

// Runs a call until it is not interrupted by a signal; returns its result or -errno.
template <typename Call>
auto Retry(Call call) -> decltype(call()) {
    // errno is read straight after the call returns, so a lambda passed in must do nothing after
    // its system call that could change it. Zero counts as success, which lets the end of a file
    // through as a read of 0 bytes.
    for (;;) {
        auto result = call();
        if (result >= 0) return result;
        if (errno != EINTR) return -errno;
    }
}

void FillStat(const struct stat& st, FileStat* out) {
    out->isRegular = S_ISREG(st.st_mode);
    out->isDirectory = S_ISDIR(st.st_mode);
    out->isSymlink = S_ISLNK(st.st_mode);
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->size = st.st_size;
    out->mode = st.st_mode;
    out->times.access = st.st_atim;
    out->times.modify = st.st_mtim;
    out->owner = st.st_uid;
    out->group = st.st_gid;
    out->change = st.st_ctim;
    out->blocks = st.st_blocks;
    out->links = st.st_nlink;
}

// A path the l*xattr calls can use for a link in a held folder: they have no *at form.
// /proc/self/fd/N is followed (it is not the last name), the link itself is not.
std::string AttributePath(const AttributeTarget& target) {
    // Needs target.link to be set. With fd 7 and the name "a" the result is "/proc/self/fd/7/a";
    // an absolute name ignores the descriptor, as it does in the *at calls.
    const std::string& name = *target.link;
    if (target.fd == AT_FDCWD || (!name.empty() && name[0] == '/')) return name;
    return "/proc/self/fd/" + std::to_string(target.fd) + "/" + name;
}

// The answers by which a file system says it does not know RENAME_NOREPLACE.
bool FlagUnsupported(int error) {
    // The values are negative here, as Retry returns them.
    return error == -EINVAL || error == -ENOSYS || error == -EOPNOTSUPP;
}

}  // namespace

int PosixFileSystem::OpenRead(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. Links are followed here, unlike
    // in OpenReadAt.
    return Retry(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

namespace {

FolderWriters WritersOf(uid_t owner, mode_t mode) {
    return (owner == 0 || owner == ::geteuid()) && (mode & (S_IWGRP | S_IWOTH)) == 0
               ? FolderWriters::OnlyUsOrRoot
               : FolderWriters::Unknown;
}

}  // namespace

FolderWriters WritersOf(const FileStat& folder) {
    return WritersOf(folder.owner, folder.mode);
}

int PosixFileSystem::OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) {
    const auto plain = [&] {
        return Retry([&] {
            return ::openat(folderFd, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        });
    };
    // In a folder that only this user (or root) may change, nobody else can put a FIFO or a
    // device under the name since the caller looked at it: the name is opened at once.
    struct stat folder {};
    if (writers == FolderWriters::OnlyUsOrRoot ||
        (::fstat(folderFd, &folder) == 0 &&
         WritersOf(folder.st_uid, folder.st_mode) == FolderWriters::OnlyUsOrRoot)) {
        return plain();
    }
    // Elsewhere the name is held first without opening what it names (O_PATH opens nothing: a
    // FIFO, a socket or a device put there since the caller's look is never opened), and only a
    // regular file is then opened for reading, that very file, through its descriptor.
    const int path =
        Retry([&] { return ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (path < 0) return path;
    struct stat st {};
    if (::fstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISLNK(st.st_mode) ? -ELOOP : -EINVAL;
        ::close(path);
        return error;
    }
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", path);
    int fd = Retry([&] { return ::open(through, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd == -ENOENT) fd = plain();  // no /proc (some chroots): the name once more
    ::close(path);
    return fd;
}

int PosixFileSystem::OpenOwnFileAt(int folderFd, const std::string& name) {
    const int path =
        Retry([&] { return ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (path < 0) return path;
    struct stat held {};
    if (::fstat(path, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
        held.st_nlink != 1) {
        ::close(path);
        return -EPERM;
    }
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", path);
    int fd = Retry([&] { return ::open(through, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd == -ENOENT) {
        // No /proc (some chroots): the name once more, and then it must be the file looked at.
        fd = Retry([&] {
            return ::openat(folderFd, name.c_str(),
                            O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        });
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != held.st_dev ||
                        opened.st_ino != held.st_ino)) {
            ::close(fd);
            fd = -EPERM;
        }
    }
    ::close(path);
    return fd;
}

int PosixFileSystem::CreateExclusive(const std::string& path, mode_t mode) {
    // With O_EXCL an existing name gives -EEXIST, even if it is a link that points nowhere.
    return Retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
}

int PosixFileSystem::CreateExclusiveAt(int folderFd, const std::string& name, mode_t mode) {
    return Retry([&] {
        return ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode);
    });
}

int PosixFileSystem::CreateUnnamedAt(int folderFd, mode_t mode) {
    // The file lies in the folder's file system but has no name, so it vanishes when closed unless
    // LinkUnnamedAt names it first. Adding O_EXCL here would forbid that naming.
    return Retry([&] { return ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
}

int PosixFileSystem::LinkUnnamedAt(int fd, int folderFd, const std::string& name) {
    // By the descriptor itself where the process may (CAP_DAC_READ_SEARCH; the kernel answers
    // ENOENT otherwise): the magic link of /proc/self/fd costs a lookup through procfs per file.
    if (linkByDescriptor_.load(std::memory_order_relaxed) != 0) {
        const int linked =
            Retry([&] { return ::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH); });
        if (linked != -ENOENT && linked != -EPERM) {
            if (linked == 0) linkByDescriptor_.store(1, std::memory_order_relaxed);
            return linked;
        }
        linkByDescriptor_.store(0, std::memory_order_relaxed);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return Retry([&] {
        return ::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW);
    });
}

bool PosixFileSystem::CanLinkUnnamed() {
    // LinkUnnamedAt goes through this folder, so without a reachable /proc an unnamed file could
    // not be given its name.
    return ::access("/proc/self/fd", X_OK) == 0;
}

int PosixFileSystem::LockExclusive(int fd) {
    // LOCK_NB answers -EWOULDBLOCK at once when another open holds the file, rather than waiting.
    // The lock belongs to this open of the file and ends when its last descriptor is closed.
    return Retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}

int PosixFileSystem::LockShared(int fd) {
    return Retry([&] { return ::flock(fd, LOCK_SH | LOCK_NB); });
}

ssize_t PosixFileSystem::Read(int fd, void* buffer, std::size_t count) {
    return Retry([&] { return ::read(fd, buffer, count); });
}

ssize_t PosixFileSystem::Write(int fd, const void* buffer, std::size_t count) {
    return Retry([&] { return ::write(fd, buffer, count); });
}

ssize_t PosixFileSystem::CopyRange(int inFd, int outFd, std::size_t count) {
    // The null offsets make both descriptors' own positions count and advance, so repeated calls
    // carry on where the last one stopped. Fewer bytes than count may be copied; 0 means the end
    // of the source.
    return Retry([&] { return ::copy_file_range(inFd, nullptr, outFd, nullptr, count, 0); });
}

int PosixFileSystem::Clone(int inFd, int outFd) {
    // The request goes to the destination, with the source as its argument; swapping them would
    // overwrite the source.
    return Retry([&] { return ::ioctl(outFd, FICLONE, inFd); });
}

int PosixFileSystem::FileSystemType(int fd, std::int64_t* type) {
    struct statfs st;
    const int result = Retry([&] { return ::fstatfs(fd, &st); });
    if (result == 0) *type = static_cast<std::int64_t>(st.f_type);
    return result;
}

int PosixFileSystem::DescribeFileSystem(int fd, FileSystemDescription* out) {
    return DescribePosixFileSystem(fd, out);
}

int PosixFileSystem::Truncate(int fd, std::int64_t size) {
    return Retry([&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
}

std::int64_t PosixFileSystem::Seek(int fd, std::int64_t offset, int whence) {
    return Retry([&] { return ::lseek(fd, static_cast<off_t>(offset), whence); });
}

int PosixFileSystem::Fsync(int fd) {
    return Retry([&] { return ::fsync(fd); });
}

int PosixFileSystem::DataSync(int fd) {
    // Unlike fsync, this may leave out metadata that is not needed to read the data back, such as
    // the times.
    return Retry([&] { return ::fdatasync(fd); });
}

// Pages that still wait to be written are not dropped, so the data has to be synced first for this
// to have its full effect. The length 0 means up to the end of the file.
int PosixFileSystem::DropCachedPages(int fd) {
    // posix_fadvise returns the error number itself.
    return -::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

ssize_t PosixFileSystem::ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
    // pread leaves the descriptor's position alone, so this can be mixed with Read and CopyRange
    // on the same descriptor.
    return Retry([&] { return ::pread(fd, buffer, count, static_cast<off_t>(offset)); });
}

int PosixFileSystem::SyncRange(int fd, std::int64_t offset, std::int64_t length, unsigned flags) {
    return Retry([&] {
        // Only data pages are written, not the metadata needed to find them, so this spreads out
        // the writing but does not replace Fsync or DataSync.
        return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
    });
}

int PosixFileSystem::Duplicate(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? copy : -errno;
}

int PosixFileSystem::Close(int fd) {
    // On Linux the descriptor is gone even when close is interrupted; retrying could close a
    // descriptor that another thread has just been given.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return -errno;
}

int PosixFileSystem::Fstat(int fd, FileStat* out) {
    struct stat st;
    int result = Retry([&] { return ::fstat(fd, &st); });
    if (result == 0) FillStat(st, out);
    return result;
}

int PosixFileSystem::ChangeMode(int fd, mode_t mode) {
    return Retry([&] { return ::fchmod(fd, mode); });
}

int PosixFileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) {
    // An id of -1 leaves that side unchanged. A change of owner can clear the set-user-ID and
    // set-group-ID bits, so a mode that has them must be set after this call.
    return Retry([&] { return ::fchown(fd, owner, group); });
}

int PosixFileSystem::ChangeOwnerAt(int folderFd, const std::string& name, uid_t owner,
                                   gid_t group) {
    return Retry(
        [&] { return ::fchownat(folderFd, name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW); });
}

ssize_t PosixFileSystem::ListAttributes(const AttributeTarget& target, char* names,
                                        std::size_t size) {
    // A size of 0 only asks how many bytes the list needs; a buffer that is too small gives
    // -ERANGE. The names come one after another, each ended by a zero byte.
    if (target.link == nullptr) return Retry([&] { return ::flistxattr(target.fd, names, size); });
    const std::string path = AttributePath(target);
    return Retry([&] { return ::llistxattr(path.c_str(), names, size); });
}

ssize_t PosixFileSystem::GetAttribute(const AttributeTarget& target, const char* name, void* value,
                                      std::size_t size) {
    if (target.link == nullptr) {
        return Retry([&] { return ::fgetxattr(target.fd, name, value, size); });
    }
    const std::string path = AttributePath(target);
    return Retry([&] { return ::lgetxattr(path.c_str(), name, value, size); });
}

int PosixFileSystem::SetAttribute(const AttributeTarget& target, const char* name,
                                  const void* value, std::size_t size) {
    if (target.link == nullptr) {
        // The flags 0 create the attribute or replace its value, whichever applies.
        return Retry([&] { return ::fsetxattr(target.fd, name, value, size, 0); });
    }
    const std::string path = AttributePath(target);
    return Retry([&] { return ::lsetxattr(path.c_str(), name, value, size, 0); });
}

int PosixFileSystem::RemoveAttribute(const AttributeTarget& target, const char* name) {
    if (target.link == nullptr) return Retry([&] { return ::fremovexattr(target.fd, name); });
    const std::string path = AttributePath(target);
    return Retry([&] { return ::lremovexattr(path.c_str(), name); });
}

int PosixFileSystem::SetTimesAt(int folderFd, const std::string& name, const FileTimes& times) {
    // The order is fixed by the call: access time first, then modification time.
    const timespec both[2] = {times.access, times.modify};
    return Retry([&] { return ::utimensat(folderFd, name.c_str(), both, AT_SYMLINK_NOFOLLOW); });
}

int PosixFileSystem::Stat(const std::string& path, FileStat* out) {
    struct stat st;
    // Follows links, so out describes the target and a dangling link gives -ENOENT; Lstat
    // describes the link itself.
    int result = Retry([&] { return ::stat(path.c_str(), &st); });
    if (result == 0) FillStat(st, out);
    return result;
}

int PosixFileSystem::Lstat(const std::string& path, FileStat* out) {
    struct stat st;
    int result = Retry([&] { return ::lstat(path.c_str(), &st); });
    if (result == 0) FillStat(st, out);
    return result;
}

int PosixFileSystem::GetTimes(int fd, FileTimes* out) {
    struct stat st;
    int result = Retry([&] { return ::fstat(fd, &st); });
    if (result == 0) {
        out->access = st.st_atim;
        out->modify = st.st_mtim;
    }
    return result;
}

int PosixFileSystem::SetTimes(int fd, const FileTimes& times) {
    const timespec both[2] = {times.access, times.modify};
    return Retry([&] { return ::futimens(fd, both); });
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
    // Replaces an existing target file in one step; RenameNoReplaceAt is the form that refuses.
    return Retry([&] { return ::rename(from.c_str(), to.c_str()); });
}

int PosixFileSystem::RenameAt(int fromFolderFd, const std::string& from, int toFolderFd,
                              const std::string& to) {
    return Retry([&] { return ::renameat(fromFolderFd, from.c_str(), toFolderFd, to.c_str()); });
}

int PosixFileSystem::RenameNoReplaceAt(int fromFolderFd, const std::string& from, int toFolderFd,
                                       const std::string& to, NoReplaceWay* way) {
    int result;
    if (!way || *way != NoReplaceWay::Link) {
        result = Retry([&] {
            return ::renameat2(fromFolderFd, from.c_str(), toFolderFd, to.c_str(),
                               RENAME_NOREPLACE);
        });
        if (!FlagUnsupported(result)) {
            if (way && result == 0) *way = NoReplaceWay::Flag;
            return result;
        }
        if (way) *way = NoReplaceWay::Link;
    }

    // A hard link is created atomically and never replaces, so link + unlink keeps the promise.
    result = LinkAt(fromFolderFd, from, toFolderFd, to);
    if (result == 0) {
        result = UnlinkAt(fromFolderFd, from);
        if (result != 0) UnlinkAt(toFolderFd, to);  // leave things as they were: one name
        return result;
    }
    if (result != -EPERM && result != -EOPNOTSUPP) return result;

    // Neither the flag nor links (folders, FAT, some network file systems): check, then rename.
    // A target created between the two calls would be replaced; nothing better is left here.
    FileStat st;
    const int looked = LstatAt(toFolderFd, to, &st);
    if (looked == 0) return -EEXIST;
    if (looked != -ENOENT) return looked;
    return RenameAt(fromFolderFd, from, toFolderFd, to);
}

int PosixFileSystem::Unlink(const std::string& path) {
    return Retry([&] { return ::unlink(path.c_str()); });
}

int PosixFileSystem::MkdirAt(int folderFd, const std::string& name, mode_t mode) {
    return Retry([&] { return ::mkdirat(folderFd, name.c_str(), mode); });
}

int PosixFileSystem::RmdirAt(int folderFd, const std::string& name) {
    return Retry([&] { return ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR); });
}

int PosixFileSystem::SyncDirectory(const std::string& path) {
    // A new or renamed entry is sure to survive a power cut only once its folder is synced, which
    // needs a descriptor of the folder.
    int fd = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return fd;
    int result = Fsync(fd);
    int closed = Close(fd);
    // The error of the sync goes before that of the close.
    return result != 0 ? result : closed;
}

int PosixFileSystem::SyncFileSystem(int fd) {
    // Writes out the whole file system that holds fd, so one call can stand for a sync of many
    // files.
    return Retry([&] { return ::syncfs(fd); });
}

int PosixFileSystem::AccessWriteAt(int folderFd) {
    // With the flags 0 the real user and group are judged, not the effective ones. A read-only
    // file system answers -EROFS.
    return Retry([&] { return ::faccessat(folderFd, ".", W_OK, 0); });
}

int PosixFileSystem::OpenFolder(const std::string& path) {
    return Retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int PosixFileSystem::LstatAt(int folderFd, const std::string& name, FileStat* out) {
    struct stat st;
    int result = Retry([&] { return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); });
    if (result == 0) FillStat(st, out);
    return result;
}

int PosixFileSystem::StatAt(int folderFd, const std::string& name, FileStat* out) {
    struct stat st;
    int result = Retry([&] { return ::fstatat(folderFd, name.c_str(), &st, 0); });
    if (result == 0) FillStat(st, out);
    return result;
}

int PosixFileSystem::UnlinkAt(int folderFd, const std::string& name) {
    return Retry([&] { return ::unlinkat(folderFd, name.c_str(), 0); });
}

int PosixFileSystem::ReadLinkAt(int folderFd, const std::string& name, std::string* target) {
    // The size that lstat reports may be 0 (/proc) or stale; grow until the text fits.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = Retry(
            [&] { return ::readlinkat(folderFd, name.c_str(), buffer.data(), buffer.size()); });
        if (length < 0) return static_cast<int>(length);
        // readlinkat cuts a long text without saying so, so a completely filled buffer may hold
        // only part of it. The buffer grows 256, 1024, 4096 and so on up to 1048576 bytes; if that
        // is filled too, the answer is -ENAMETOOLONG.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            *target = std::move(buffer);
            return 0;
        }
        if (buffer.size() >= (std::size_t{1} << 20)) return -ENAMETOOLONG;
        buffer.resize(buffer.size() * 4);
    }
}

int PosixFileSystem::SymlinkAt(const std::string& target, int folderFd, const std::string& name) {
    return Retry([&] { return ::symlinkat(target.c_str(), folderFd, name.c_str()); });
}

int PosixFileSystem::LinkAt(int fromFolderFd, const std::string& from, int toFolderFd,
                            const std::string& to) {
    // With the flags 0 a symbolic link gets the second name itself, not the file it points to.
    return Retry([&] { return ::linkat(fromFolderFd, from.c_str(), toFolderFd, to.c_str(), 0); });
}

int PosixFileSystem::OpenFolderAt(int folderFd, const std::string& name) {
    return Retry([&] {
        // A name that is a link fails instead of being entered, so a walk built on this method
        // cannot be led elsewhere by one.
        return ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
}

int PosixFileSystem::OpenFolderBeneath(int folderFd, const std::string& relative) {
    // Zeroed because the kernel rejects a mode when nothing is created, as well as unknown bits.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The lookup fails if it would leave folderFd through "..", an absolute path or a link in
    // whichever part of the path.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Starts as "try again" so that the loop runs at least once. After 16 raced tries the caller
    // gets -EAGAIN.
    int fd = -EAGAIN;
    // EAGAIN: a rename or mount elsewhere raced the lookup; the kernel asks for another try.
    for (int attempt = 0; attempt < 16 && fd == -EAGAIN; ++attempt) {
        fd = static_cast<int>(Retry(
            [&] { return ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how); }));
    }
    // An older kernel (or a sandbox) without openat2: the same promise one name at a time.
    if (fd != -ENOSYS && fd != -EPERM) return fd;
    return OpenFolderBeneathByNames(*this, folderFd, relative);
}

namespace {

// The folder's names as its stream lists them, from a descriptor of its own whose offset nobody
// else moves.
int ListFolderStream(int folderFd, int streamFd, std::vector<FolderEntry>* entries) {
    // Big enough for a folder of a few hundred names in one call.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = Retry([&] { return ::getdents64(streamFd, buffer, sizeof buffer); });
        if (got < 0) return static_cast<int>(got);
        if (got == 0) return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                // Some file systems do not tell the type in the listing.
                struct stat st;
                isFolder =
                    ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            entries->push_back(FolderEntry{name, isFolder});
        }
    }
}

}  // namespace

int PosixFileSystem::ReadFolder(int folderFd, std::vector<FolderEntry>* entries) {
    entries->clear();
    // A stream of its own, at its start: "." opened from the folder is the same folder. Where
    // the folder may be read but no longer searched, a duplicate of the descriptor, whose offset
    // it shares, is rewound instead.
    int streamFd =
        Retry([&] { return ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (streamFd == -EACCES) {
        streamFd = Retry([&] { return ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0); });
        if (streamFd >= 0 && ::lseek(streamFd, 0, SEEK_SET) != 0) {
            const int error = errno;
            ::close(streamFd);
            return -error;
        }
    }
    if (streamFd < 0) return streamFd;
    const int result = ListFolderStream(folderFd, streamFd, entries);
    ::close(streamFd);
    return result;
}

int PosixFileSystem::ProbeAt(int folderFd, const std::string& name, FileStat* out) {
    struct statx st;
    // Times, block count and link count are not asked for, and those members of out stay as the
    // caller left them.
    constexpr unsigned kFields =
        STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE;
    // AT_NO_AUTOMOUNT: as lstat, an automount point is looked at, not mounted.
    const int result = Retry([&] {
        return ::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kFields, &st);
    });
    if (result != 0) return result;
    // A file system may leave out a field it was asked for; then it reads as unknown.
    if ((st.stx_mask & (STATX_TYPE | STATX_MODE)) != (STATX_TYPE | STATX_MODE)) return -EIO;
    const mode_t mode = st.stx_mode;
    out->isRegular = S_ISREG(mode);
    out->isDirectory = S_ISDIR(mode);
    out->isSymlink = S_ISLNK(mode);
    out->mode = mode;
    out->owner = st.stx_uid;
    out->group = st.stx_gid;
    // Built with makedev so that it compares equal to the st_dev that FillStat stores and to the
    // devices in a FlockSnapshot.
    out->device = makedev(st.stx_dev_major, st.stx_dev_minor);
    out->inode = st.stx_ino;
    out->size = static_cast<std::int64_t>(st.stx_size);
    return 0;
}

bool PosixFileSystem::PrefersLockSnapshot(std::size_t files) {
    // Below this, opening and locking each file (three calls, a few microseconds) costs less.
    constexpr std::size_t kSnapshotFiles = 64;
    return files >= kSnapshotFiles;
}

DeviceInfo PosixFileSystem::DescribeDevice(std::uint64_t device, const std::string& folder) {
    return DescribeBlockDevice(device, folder, *this);
}

int LockSource(FileSystem& fs, int fd) {
    int locked = fs.LockExclusive(fd);
    // Where flock is emulated by byte-range locks, as on NFS, an exclusive lock needs a descriptor
    // open for writing and answers -EBADF on this read-only one. A shared lock is then the most
    // that can be had.
    if (locked == -EBADF) locked = fs.LockShared(fd);
    // A file system that cannot lock is no reason to refuse the file: it is read without a lock. A
    // lock held by someone else still comes back as -EWOULDBLOCK.
    if (locked == -EBADF || locked == -ENOLCK || locked == -EOPNOTSUPP) return 0;
    return locked;
}

OpenedFile OpenLookedAtFile(FileSystem& fs, int folderFd, const std::string& name,
                            const FileStat& expected, OpenLock lock, FolderWriters writers) {
    OpenedFile opened;
    // Only a regular file is ever opened: opening a FIFO or a device may act on it.
    if (!expected.isRegular) {
        opened.call = "lstat";
        opened.note = "not a regular file";
        return opened;
    }
    const int fd = fs.OpenReadAt(folderFd, name, writers);
    if (fd < 0) {
        opened.call = "open";
        // Something else than a regular file was put under the name since it was looked at.
        if (fd == -EINVAL) {
            opened.note = "not a regular file";
        } else {
            opened.error = -fd;
        }
        return opened;
    }
    const int locked = lock == OpenLock::Source ? LockSource(fs, fd) : fs.LockExclusive(fd);
    if (locked != 0) {
        opened.call = "flock";
        opened.error = -locked;
        fs.Close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

// Asks the descriptor, not the name, so the answer holds for the file really opened. On false the
// descriptor is still open, and closing it is left to the caller.
bool ConfirmOpenedFile(FileSystem& fs, const FileStat& expected, OpenedFile* opened) {
    const int looked = fs.Fstat(opened->fd, &opened->stat);
    if (looked != 0) {
        opened->call = "fstat";
        opened->error = -looked;
        return false;
    }
    if (!opened->stat.isRegular) {
        opened->call = "open";
        opened->note = "not a regular file";
        return false;
    }
    // Inode numbers repeat between file systems, so only device and inode together identify a
    // file.
    if (opened->stat.device != expected.device || opened->stat.inode != expected.inode) {
        // Swapped since it was looked at (a hard link to something else, say).
        opened->call = "open";
        opened->note = "the file was replaced";
        return false;
    }
    return true;
}

OpenedFile OpenExpectedFile(FileSystem& fs, int folderFd, const std::string& name,
                            const FileStat& expected, OpenLock lock, FolderWriters writers) {
    OpenedFile opened = OpenLookedAtFile(fs, folderFd, name, expected, lock, writers);
    if (opened.fd < 0 || ConfirmOpenedFile(fs, expected, &opened)) return opened;
    fs.Close(opened.fd);
    opened.fd = -1;
    return opened;
}

int OpenFolderBeneathByNames(FileSystem& fs, int folderFd, const std::string& relative) {
    int current = -1;  // -1 while still at folderFd, which the caller owns
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        // For "a/b" the first round takes "a" and the second starts at 2, where no slash is left
        // and the count reaches past the end, which substr cuts to "b". A doubled slash gives an
        // empty name, which is skipped.
        const std::string name = relative.substr(start, slash - start);
        if (name == "." || name == "..") {
            if (current >= 0) fs.Close(current);
            return -EXDEV;  // as RESOLVE_BENEATH answers a way out
        }
        if (!name.empty()) {
            const int next = fs.OpenFolderAt(current >= 0 ? current : folderFd, name);
            // The parent is needed only for the open above, so it is closed whether that worked or
            // not; at most two descriptors of the walk are open at a time.
            if (current >= 0) fs.Close(current);
            if (next < 0) return next;
            current = next;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // An empty relative path names the held folder itself: a descriptor of its own.
    return current >= 0 ? current : fs.OpenFolderAt(folderFd, ".");
}

int OpenOrCreateFolders(FileSystem& fs, const std::string& path, mode_t mode) {
    if (path.empty()) return -ENOENT;
    const int whole = fs.OpenFolder(path);
    // Success and errors such as -EACCES or -ENOTDIR end here; only a missing path is worth
    // creating.
    if (whole != -ENOENT) return whole;
    // The longest part of the path that exists, then the missing names one by one below it.
    std::vector<std::string> missing;
    std::string existing = path;
    int fd = -ENOENT;
    while (fd == -ENOENT) {
        while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
        const std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos) return -ENOENT;  // a relative path with nothing there
        const std::string name = existing.substr(slash + 1);
        // A ".." below a missing folder cannot be resolved, and dropping the name before it could
        // give the wrong place.
        if (name == "..") return -ENOENT;
        if (!name.empty() && name != ".") missing.push_back(name);
        // Keeps the "/" when the root is all that remains. For "/a/b/c" where only "/a" exists,
        // the rounds leave "/a/b" and then "/a", with missing holding "c", "b".
        existing.resize(slash == 0 ? 1 : slash);
        fd = fs.OpenFolder(existing);
        // The root cannot be shortened further, so the loop has to end here.
        if (existing == "/" && fd == -ENOENT) return fd;
    }
    if (fd < 0) return fd;
    // Backwards, because the deepest name was collected first: "b" is made before "c".
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        // Another process may create it at the same time: EEXIST only means "enter it".
        const int made = fs.MkdirAt(fd, *name, mode);
        // Opened without following links, so a link or a file that took the name meanwhile gives
        // an error.
        const int next = made == 0 || made == -EEXIST ? fs.OpenFolderAt(fd, *name) : made;
        fs.Close(fd);
        // Folders made in earlier rounds are left in place.
        if (next < 0) return next;
        fd = next;
    }
    return fd;
}

FileSystem& SystemFileSystem() {
    // Made on first use, and only once even when several threads call together.
    static PosixFileSystem instance;
    return instance;
}

bool FolderExists(FileSystem& fs, const std::string& path) {
    FileStat st;
    // Stat follows links, so a link to a folder counts as one. False can also mean that the path
    // could not be looked at, not only that it is missing.
    return !path.empty() && fs.Stat(path, &st) == 0 && st.isDirectory;
}

bool FileExists(FileSystem& fs, const std::string& path) {
    FileStat st;
    return !path.empty() && fs.Stat(path, &st) == 0 && st.isRegular;
}

}  // namespace sorvalen
