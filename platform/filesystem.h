// The file-system calls whose failures the program classifies (open, read, write, rename, ...).
// Everything that can fail in an interesting way goes through this interface so that tests can
// wrap the POSIX implementation and inject faults (a short write at block 3, a failed unlink, an
// EXDEV answer from rename).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sorvalen {

// Last access and last write time with nanoseconds. Linux cannot set a creation time.
struct FileTimes {
    timespec access{};
    timespec modify{};
};

// What stat tells the program about one path or descriptor.
struct FileStat {
    bool isRegular = false;    // a regular file
    bool isDirectory = false;  // a folder
    bool isSymlink = false;    // only from Lstat: the path itself is a symbolic link
    std::uint64_t device = 0;  // st_dev
    std::uint64_t inode = 0;   // st_ino
    std::int64_t size = 0;     // st_size in bytes
    mode_t mode = 0;           // st_mode (type and permission bits)
    FileTimes times;           // last access and last write
    timespec change{};         // st_ctim: last change of the inode (content or metadata)
    uid_t owner = 0;           // st_uid
    gid_t group = 0;           // st_gid
    std::int64_t blocks = 0;   // st_blocks: allocated 512-byte units (holes take none)
    std::uint64_t links = 0;   // st_nlink: how many names the file has
};

// One entry of a folder listing.
struct FolderEntry {
    std::string name;       // the name within the folder
    bool isFolder = false;  // a folder itself, not a link to one
};

// Every call returns what its POSIX counterpart returns on success (0, a descriptor, a count)
// and -errno on failure; errno itself is never the channel.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens an existing file for reading (O_RDONLY | O_CLOEXEC | O_NONBLOCK, following links), so
    // that opening a FIFO never blocks. Returns the descriptor.
    virtual int OpenRead(const std::string& path) = 0;
    // Creates a new file that must not exist yet (O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC).
    virtual int CreateExclusive(const std::string& path, mode_t mode) = 0;
    // Opens an existing file for writing, without truncating (O_WRONLY | O_CLOEXEC | O_NONBLOCK).
    virtual int OpenWrite(const std::string& path) = 0;
    // Takes a non-blocking exclusive advisory lock (flock LOCK_EX | LOCK_NB): "shared with nobody".
    virtual int LockExclusive(int fd) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
    // Kernel-side copy of up to count bytes from the current offsets (copy_file_range).
    virtual ssize_t CopyRange(int inFd, int outFd, std::size_t count) = 0;
    // Makes outFd share all of inFd's content (ioctl FICLONE), holes included, without copying a
    // byte; the offsets stay where they are. -EOPNOTSUPP, -EXDEV, -EINVAL or -ENOTTY where the
    // two files' file systems cannot share extents.
    virtual int Clone(int inFd, int outFd) = 0;
    // The type of the file system that holds fd (fstatfs f_type: 0x6969 for NFS, ...).
    virtual int FileSystemType(int fd, std::int64_t* type) = 0;
    // ftruncate(2): gives the open file exactly size bytes.
    virtual int Truncate(int fd, std::int64_t size) = 0;
    virtual int Fsync(int fd) = 0;
    virtual int Close(int fd) = 0;
    virtual int Fstat(int fd, FileStat* out) = 0;
    // stat, following symbolic links.
    virtual int Stat(const std::string& path, FileStat* out) = 0;
    // lstat, never following the last symbolic link.
    virtual int Lstat(const std::string& path, FileStat* out) = 0;
    virtual int GetTimes(int fd, FileTimes* out) = 0;
    virtual int SetTimes(int fd, const FileTimes& times) = 0;
    // rename(2): replaces an existing target.
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    // renameat2(RENAME_NOREPLACE), or -EEXIST when the target exists. Falls back to link+unlink
    // where the file system does not support the flag.
    virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual int Unlink(const std::string& path) = 0;
    virtual int Mkdir(const std::string& path, mode_t mode) = 0;
    virtual int Rmdir(const std::string& path) = 0;
    // Flushes a folder's entries to disk (open O_DIRECTORY, fsync, close).
    virtual int SyncDirectory(const std::string& path) = 0;
    // syncfs(2) of the file system that holds fd.
    virtual int SyncFileSystem(int fd) = 0;
    // access(2) with W_OK on a path: may this process write there?
    virtual int AccessWrite(const std::string& path) = 0;
    // Opens a folder (O_RDONLY | O_DIRECTORY | O_CLOEXEC, following links) to hold it for the
    // calls relative to it below. Returns the descriptor.
    virtual int OpenFolder(const std::string& path) = 0;
    // fstatat of a name in a held folder, never following a symbolic link.
    virtual int LstatAt(int folderFd, const std::string& name, FileStat* out) = 0;
    // unlinkat of a name in a held folder (a file or a link, never a folder).
    virtual int UnlinkAt(int folderFd, const std::string& name) = 0;
    // The target text of a symbolic link, whatever its length.
    virtual int ReadLink(const std::string& path, std::string* target) = 0;
    // Creates a symbolic link at path holding target; -EEXIST when path exists.
    virtual int Symlink(const std::string& target, const std::string& path) = 0;
    // A new hard link at to for the file at from (never following a link); -EEXIST when taken.
    virtual int Link(const std::string& from, const std::string& to) = 0;
    // chmod(2) of a path (following links): the exact bits, whatever the umask.
    virtual int Chmod(const std::string& path, mode_t mode) = 0;
    // The names in a folder ("." and ".." left out), in the order the file system gives them.
    virtual int ListNames(const std::string& folder, std::vector<std::string>* names) = 0;
    // Opens a subfolder of a held folder (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), so
    // that a symbolic link is never entered. Returns the descriptor.
    virtual int OpenFolderAt(int folderFd, const std::string& name) = 0;
    // Replaces *entries with the entries of a held folder from its start ("." and ".." left out),
    // in the order the file system gives them. On a failure midway *entries keeps what was read
    // before it.
    virtual int ReadFolder(int folderFd, std::vector<FolderEntry>* entries) = 0;
    // statx of a name in a held folder, never following a symbolic link, asking only for what a
    // size needs: fills the type, mode, owner, group, device, inode and size of *out and leaves
    // its other fields as they were.
    virtual int ProbeAt(int folderFd, const std::string& name, FileStat* out) = 0;
    // True when the block device behind st_dev device spins (its queue's "rotational" flag, or
    // that of the disk holding the partition); false where no block device can be found.
    virtual bool IsRotational(std::uint64_t device) = 0;
};

// The real thing: thin wrappers around the system calls.
class PosixFileSystem : public FileSystem {
  public:
    int OpenRead(const std::string& path) override;
    int CreateExclusive(const std::string& path, mode_t mode) override;
    int OpenWrite(const std::string& path) override;
    int LockExclusive(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t count) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    ssize_t CopyRange(int inFd, int outFd, std::size_t count) override;
    int Clone(int inFd, int outFd) override;
    int FileSystemType(int fd, std::int64_t* type) override;
    int Truncate(int fd, std::int64_t size) override;
    int Fsync(int fd) override;
    int Close(int fd) override;
    int Fstat(int fd, FileStat* out) override;
    int Stat(const std::string& path, FileStat* out) override;
    int Lstat(const std::string& path, FileStat* out) override;
    int GetTimes(int fd, FileTimes* out) override;
    int SetTimes(int fd, const FileTimes& times) override;
    int Rename(const std::string& from, const std::string& to) override;
    int RenameNoReplace(const std::string& from, const std::string& to) override;
    int Unlink(const std::string& path) override;
    int Mkdir(const std::string& path, mode_t mode) override;
    int Rmdir(const std::string& path) override;
    int SyncDirectory(const std::string& path) override;
    int SyncFileSystem(int fd) override;
    int AccessWrite(const std::string& path) override;
    int OpenFolder(const std::string& path) override;
    int LstatAt(int folderFd, const std::string& name, FileStat* out) override;
    int UnlinkAt(int folderFd, const std::string& name) override;
    int ReadLink(const std::string& path, std::string* target) override;
    int Symlink(const std::string& target, const std::string& path) override;
    int Link(const std::string& from, const std::string& to) override;
    int Chmod(const std::string& path, mode_t mode) override;
    int ListNames(const std::string& folder, std::vector<std::string>* names) override;
    int OpenFolderAt(int folderFd, const std::string& name) override;
    int ReadFolder(int folderFd, std::vector<FolderEntry>* entries) override;
    int ProbeAt(int folderFd, const std::string& name, FileStat* out) override;
    bool IsRotational(std::uint64_t device) override;
};

// A process-wide stateless POSIX instance for callers that are handed no other file system.
FileSystem& SystemFileSystem();

// True when path names an existing folder (following links).
bool FolderExists(FileSystem& fs, const std::string& path);
// True when path names an existing regular file (following links); a folder does not count.
bool FileExists(FileSystem& fs, const std::string& path);
// Creates path and every missing parent folder (mode 0777 before umask); true when the folder
// exists afterwards.
bool ForceDirectories(FileSystem& fs, const std::string& path);

}  // namespace sorvalen
