// The file-system calls whose failures the program classifies (open, read, write, rename, ...).
// Everything that can fail in an interesting way goes through this interface so that tests can
// wrap the POSIX implementation and inject faults (a short write at block 3, a failed unlink, an
// EXDEV answer from rename).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/block_devices.h"
#include "platform/file_system_kind.h"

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

// A folder's identity: what st_dev and st_ino name. A folder replaced by another one, or by a
// link to one, has another identity even where its name is the same.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // False for the identity of a folder that was not there to be looked at.
    bool Known() const { return device != 0 || inode != 0; }
    bool operator==(const FolderId&) const = default;
    static FolderId Of(const FileStat& st) { return FolderId{st.device, st.inode}; }
};

// Who may change the names of a held folder, as its owner and mode showed when it was opened.
enum class FolderWriters {
    Unknown,       // not known, or other users too: an open looks at the folder first
    OnlyUsOrRoot,  // owned by this user or root, no write for group or others (ACLs included)
};
// What the look at a folder tells; only its owner (this user, or root) can change that.
FolderWriters WritersOf(const FileStat& folder);

// Where an extended-attribute call goes: an open file, or a symbolic link itself.
struct AttributeTarget {
    int fd = -1;                        // the open file, or the held folder of the link
    const std::string* link = nullptr;  // the link's name in that folder; nullptr: fd's own file
};

// Every call returns what its POSIX counterpart returns on success (0, a descriptor, a count)
// and -errno on failure; errno itself is never the channel. The calls of a job go relative to
// a held folder (the *At calls) and never follow a symbolic link of the folder's names; the
// calls by path are for what the user names (a chosen folder, a settings or list file).
// How a file system keeps the promise of RenameNoReplaceAt, as far as a caller has learnt it.
enum class NoReplaceWay {
    Unknown,  // not tried yet: the flag first
    Flag,     // renameat2 with RENAME_NOREPLACE
    Link,     // the flag is refused (sshfs, some network file systems): a link, then an unlink
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens an existing file by the path the user named, for reading (O_RDONLY | O_CLOEXEC |
    // O_NOCTTY | O_NONBLOCK, following links), so that opening a FIFO never blocks.
    virtual int OpenRead(const std::string& path) = 0;
    // Opens the file name of a held folder for reading without following a link (O_RDONLY |
    // O_NOCTTY | O_NONBLOCK | O_CLOEXEC). In a folder that another user may change, the name is
    // held with O_PATH first and only a regular file is opened (-EINVAL otherwise, -ELOOP for a
    // link), so that a FIFO or device another user put there since the caller's look is never
    // opened. The caller looks at the type first and again through the descriptor. writers is
    // what the caller knows of the folder (Unknown: the folder is looked at first).
    virtual int OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) = 0;
    // Opens the existing file name of a held folder for reading and writing, never following a
    // link, only where it is a regular file of this user with no other name (-EPERM otherwise):
    // a copy this program made earlier. The name is held with O_PATH and looked at first, so
    // that nothing else put under it is ever opened.
    virtual int OpenOwnFileAt(int folderFd, const std::string& name) = 0;
    // Creates a new file by path that must not exist yet (O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC).
    virtual int CreateExclusive(const std::string& path, mode_t mode) = 0;
    // Creates the new file name in a held folder (O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW |
    // O_CLOEXEC): never through a link, never an existing file.
    virtual int CreateExclusiveAt(int folderFd, const std::string& name, mode_t mode) = 0;
    // Creates a file without a name in a held folder's file system (O_TMPFILE | O_RDWR |
    // O_CLOEXEC): nobody can see or open it, and it is gone with its last descriptor unless
    // LinkUnnamedAt gives it one. -EOPNOTSUPP, -EISDIR or -EINVAL where the file system cannot.
    virtual int CreateUnnamedAt(int folderFd, mode_t mode) = 0;
    // Gives a file made by CreateUnnamedAt the new name in a held folder (linkat through
    // /proc/self/fd): never replaces, -EEXIST when the name is taken.
    virtual int LinkUnnamedAt(int fd, int folderFd, const std::string& name) = 0;
    // False where LinkUnnamedAt cannot work (no /proc mounted, as in some chroots): a file made
    // without a name there could never be given one.
    virtual bool CanLinkUnnamed() = 0;
    // Takes a non-blocking exclusive advisory lock (flock LOCK_EX | LOCK_NB): "shared with nobody".
    virtual int LockExclusive(int fd) = 0;
    // A non-blocking shared advisory lock (flock LOCK_SH | LOCK_NB).
    virtual int LockShared(int fd) = 0;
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
    // What kind of file system holds fd, what it keeps and how much room it has left.
    virtual int DescribeFileSystem(int fd, FileSystemDescription* out) = 0;
    // ftruncate(2): gives the open file exactly size bytes.
    virtual int Truncate(int fd, std::int64_t size) = 0;
    // lseek(2), SEEK_DATA and SEEK_HOLE included: the new offset.
    virtual std::int64_t Seek(int fd, std::int64_t offset, int whence) = 0;
    virtual int Fsync(int fd) = 0;
    // fdatasync(2): the file's data on the device, without the metadata a read does not need.
    virtual int DataSync(int fd) = 0;
    // posix_fadvise(POSIX_FADV_DONTNEED) of the whole file: its clean cached pages are dropped,
    // so that the next read comes from the device.
    virtual int DropCachedPages(int fd) = 0;
    // pread(2): up to count bytes from offset, the file's own offset untouched.
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) = 0;
    // sync_file_range(2) of length bytes from offset (SYNC_FILE_RANGE_* flags): starts the
    // writeback of a written range, or waits for it, so that dirty memory stays bounded.
    virtual int SyncRange(int fd, std::int64_t offset, std::int64_t length, unsigned flags) = 0;
    virtual int Close(int fd) = 0;
    // A second descriptor of fd's open file (F_DUPFD_CLOEXEC): a flock taken through fd stays
    // while either is open.
    virtual int Duplicate(int fd) = 0;
    virtual int Fstat(int fd, FileStat* out) = 0;
    // fchmod(2): the exact bits, whatever the umask.
    virtual int ChangeMode(int fd, mode_t mode) = 0;
    // fchown(2); -1 keeps the owner or the group as it is.
    virtual int ChangeOwner(int fd, uid_t owner, gid_t group) = 0;
    // fchownat of a name in a held folder, never following a link: the link itself.
    virtual int ChangeOwnerAt(int folderFd, const std::string& name, uid_t owner, gid_t group) = 0;
    // The extended attributes' names, each ending with '\0'; with size 0, the size they need.
    virtual ssize_t ListAttributes(const AttributeTarget& target, char* names,
                                   std::size_t size) = 0;
    // One attribute's value; with size 0, the size it needs.
    virtual ssize_t GetAttribute(const AttributeTarget& target, const char* name, void* value,
                                 std::size_t size) = 0;
    virtual int SetAttribute(const AttributeTarget& target, const char* name, const void* value,
                             std::size_t size) = 0;
    virtual int RemoveAttribute(const AttributeTarget& target, const char* name) = 0;
    // stat, following symbolic links.
    virtual int Stat(const std::string& path, FileStat* out) = 0;
    // lstat, never following the last symbolic link.
    virtual int Lstat(const std::string& path, FileStat* out) = 0;
    // fstatat of a name in a held folder, never following a symbolic link.
    virtual int LstatAt(int folderFd, const std::string& name, FileStat* out) = 0;
    // fstatat of a name in a held folder, following a link it may be (only ever to compare).
    virtual int StatAt(int folderFd, const std::string& name, FileStat* out) = 0;
    virtual int GetTimes(int fd, FileTimes* out) = 0;
    virtual int SetTimes(int fd, const FileTimes& times) = 0;
    // utimensat of a name in a held folder, never following a link: a link's own times.
    virtual int SetTimesAt(int folderFd, const std::string& name, const FileTimes& times) = 0;
    // rename(2) by path: replaces an existing target.
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    // renameat(2) between names of held folders: replaces an existing target.
    virtual int RenameAt(int fromFolderFd, const std::string& from, int toFolderFd,
                         const std::string& to) = 0;
    // renameat2(RENAME_NOREPLACE), or -EEXIST when the target exists. Falls back to link+unlink
    // where the file system does not support the flag. *way, where given, is what the caller has
    // learnt of the file system before, and is updated: a file system that refused the flag
    // once is not asked again (on a network mount each refusal costs a round trip).
    virtual int RenameNoReplaceAt(int fromFolderFd, const std::string& from, int toFolderFd,
                                  const std::string& to, NoReplaceWay* way) = 0;
    // unlink(2) by path.
    virtual int Unlink(const std::string& path) = 0;
    // unlinkat of a name in a held folder (a file or a link, never a folder).
    virtual int UnlinkAt(int folderFd, const std::string& name) = 0;
    // mkdirat of a new folder name in a held folder (mode before the umask).
    virtual int MkdirAt(int folderFd, const std::string& name, mode_t mode) = 0;
    // unlinkat(AT_REMOVEDIR) of an empty folder name in a held folder; never follows a link.
    virtual int RmdirAt(int folderFd, const std::string& name) = 0;
    // Flushes a folder's entries to disk by path (open O_DIRECTORY, fsync, close).
    virtual int SyncDirectory(const std::string& path) = 0;
    // syncfs(2) of the file system that holds fd.
    virtual int SyncFileSystem(int fd) = 0;
    // May this process write into the held folder? (faccessat of "." with W_OK)
    virtual int AccessWriteAt(int folderFd) = 0;
    // Opens a folder by the path the user named (O_RDONLY | O_DIRECTORY | O_CLOEXEC, following
    // links) to hold it for the calls relative to it. Returns the descriptor.
    virtual int OpenFolder(const std::string& path) = 0;
    // Opens a subfolder of a held folder (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), so
    // that a symbolic link is never entered. Returns the descriptor.
    virtual int OpenFolderAt(int folderFd, const std::string& name) = 0;
    // Opens relative (names separated by "/", no "." or "..") below a held folder without
    // following a link anywhere and without leaving it: openat2 with RESOLVE_BENEATH and
    // RESOLVE_NO_SYMLINKS, or one OpenFolderAt per name where the kernel has no openat2.
    virtual int OpenFolderBeneath(int folderFd, const std::string& relative) = 0;
    // The target text of the link name in a held folder, whatever its length.
    virtual int ReadLinkAt(int folderFd, const std::string& name, std::string* target) = 0;
    // Creates a symbolic link name in a held folder holding target; -EEXIST when name exists.
    virtual int SymlinkAt(const std::string& target, int folderFd, const std::string& name) = 0;
    // A new hard link to for the file from (never following a link); -EEXIST when taken.
    virtual int LinkAt(int fromFolderFd, const std::string& from, int toFolderFd,
                       const std::string& to) = 0;
    // Replaces *entries with the entries of a held folder from its start ("." and ".." left out),
    // in the order the file system gives them. On a failure midway *entries keeps what was read
    // before it.
    virtual int ReadFolder(int folderFd, std::vector<FolderEntry>* entries) = 0;
    // statx of a name in a held folder, never following a symbolic link, asking only for what a
    // size needs: fills the type, mode, owner, group, device, inode and size of *out and leaves
    // its other fields as they were.
    virtual int ProbeAt(int folderFd, const std::string& name, FileStat* out) = 0;
    // The devices behind the file system whose st_dev is device (platform/block_devices.h):
    // whether they spin, are removable or virtual, and a key that names them. folder is a path
    // on that file system, for the file systems whose st_dev the mount table does not show.
    virtual DeviceInfo DescribeDevice(std::uint64_t device, const std::string& folder) = 0;
    // True when the sizes of this many files are better judged against one snapshot of the
    // flocks held on the machine (/proc/locks) than by opening and locking each file: reading
    // the snapshot waits for an RCU grace period (milliseconds, during which every flock on the
    // machine waits too), so it pays only for a long list.
    virtual bool PrefersLockSnapshot(std::size_t files) = 0;
};

// The real thing: thin wrappers around the system calls.
class PosixFileSystem : public FileSystem {
  public:
    int OpenRead(const std::string& path) override;
    int OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) override;
    int OpenOwnFileAt(int folderFd, const std::string& name) override;
    int CreateExclusive(const std::string& path, mode_t mode) override;
    int CreateExclusiveAt(int folderFd, const std::string& name, mode_t mode) override;
    int CreateUnnamedAt(int folderFd, mode_t mode) override;
    int LinkUnnamedAt(int fd, int folderFd, const std::string& name) override;
    bool CanLinkUnnamed() override;
    int LockExclusive(int fd) override;
    int LockShared(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t count) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    ssize_t CopyRange(int inFd, int outFd, std::size_t count) override;
    int Clone(int inFd, int outFd) override;
    int FileSystemType(int fd, std::int64_t* type) override;
    int DescribeFileSystem(int fd, FileSystemDescription* out) override;
    int Truncate(int fd, std::int64_t size) override;
    std::int64_t Seek(int fd, std::int64_t offset, int whence) override;
    int Fsync(int fd) override;
    int DataSync(int fd) override;
    int DropCachedPages(int fd) override;
    ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) override;
    int SyncRange(int fd, std::int64_t offset, std::int64_t length, unsigned flags) override;
    int Close(int fd) override;
    int Duplicate(int fd) override;
    int Fstat(int fd, FileStat* out) override;
    int ChangeMode(int fd, mode_t mode) override;
    int ChangeOwner(int fd, uid_t owner, gid_t group) override;
    int ChangeOwnerAt(int folderFd, const std::string& name, uid_t owner, gid_t group) override;
    ssize_t ListAttributes(const AttributeTarget& target, char* names, std::size_t size) override;
    ssize_t GetAttribute(const AttributeTarget& target, const char* name, void* value,
                         std::size_t size) override;
    int SetAttribute(const AttributeTarget& target, const char* name, const void* value,
                     std::size_t size) override;
    int RemoveAttribute(const AttributeTarget& target, const char* name) override;
    int Stat(const std::string& path, FileStat* out) override;
    int Lstat(const std::string& path, FileStat* out) override;
    int LstatAt(int folderFd, const std::string& name, FileStat* out) override;
    int StatAt(int folderFd, const std::string& name, FileStat* out) override;
    int GetTimes(int fd, FileTimes* out) override;
    int SetTimes(int fd, const FileTimes& times) override;
    int SetTimesAt(int folderFd, const std::string& name, const FileTimes& times) override;
    int Rename(const std::string& from, const std::string& to) override;
    int RenameAt(int fromFolderFd, const std::string& from, int toFolderFd,
                 const std::string& to) override;
    int RenameNoReplaceAt(int fromFolderFd, const std::string& from, int toFolderFd,
                          const std::string& to, NoReplaceWay* way) override;
    int Unlink(const std::string& path) override;
    int UnlinkAt(int folderFd, const std::string& name) override;
    int MkdirAt(int folderFd, const std::string& name, mode_t mode) override;
    int RmdirAt(int folderFd, const std::string& name) override;
    int SyncDirectory(const std::string& path) override;
    int SyncFileSystem(int fd) override;
    int AccessWriteAt(int folderFd) override;
    int OpenFolder(const std::string& path) override;
    int OpenFolderAt(int folderFd, const std::string& name) override;
    int OpenFolderBeneath(int folderFd, const std::string& relative) override;
    int ReadLinkAt(int folderFd, const std::string& name, std::string* target) override;
    int SymlinkAt(const std::string& target, int folderFd, const std::string& name) override;
    int LinkAt(int fromFolderFd, const std::string& from, int toFolderFd,
               const std::string& to) override;
    int ReadFolder(int folderFd, std::vector<FolderEntry>* entries) override;
    int ProbeAt(int folderFd, const std::string& name, FileStat* out) override;
    DeviceInfo DescribeDevice(std::uint64_t device, const std::string& folder) override;
    bool PrefersLockSnapshot(std::size_t files) override;

  private:
    // Whether a copy without a name is linked by its descriptor (AT_EMPTY_PATH, which needs
    // CAP_DAC_READ_SEARCH and spares the lookup of /proc/self/fd): -1 until tried, then 1 or 0.
    std::atomic<int> linkByDescriptor_{-1};
};

// A process-wide stateless POSIX instance for callers that are handed no other file system.
FileSystem& SystemFileSystem();

// True when path names an existing folder (following links).
bool FolderExists(FileSystem& fs, const std::string& path);
// True when path names an existing regular file (following links); a folder does not count.
bool FileExists(FileSystem& fs, const std::string& path);

// Locks a source opened for reading "shared with nobody": exclusively; with a shared lock where
// the file system refuses an exclusive one on a descriptor open for reading (NFS emulates flock
// with byte-range locks and answers EBADF); not at all where it has no locks (ENOLCK,
// EOPNOTSUPP), as on a file system without them. 0, -EWOULDBLOCK while another open holds it, or
// another -errno.
int LockSource(FileSystem& fs, int fd);

// How OpenExpectedFile locks what it opened.
enum class OpenLock {
    Source,     // LockSource: exclusive as far as the file system allows
    Exclusive,  // exclusive only: a file no other open may hold (a leftover of a killed run)
};

// A regular file opened for reading by OpenExpectedFile, or what went wrong.
struct OpenedFile {
    int fd = -1;                 // the descriptor, or -1
    const char* call = nullptr;  // the call that failed ("open", "flock", "fstat")
    int error = 0;               // its errno; 0 where note says what was wrong
    const char* note = nullptr;  // "not a regular file", "the file was replaced"
    FileStat stat;               // what the descriptor showed
};

// Opens the file name of a held folder that was looked at as expected (a regular file, never
// following a link, O_NONBLOCK and O_NOCTTY), locks it, and checks through the descriptor that
// it is that very file (st_dev, st_ino) and still a regular file; closes it again otherwise.
OpenedFile OpenExpectedFile(FileSystem& fs, int folderFd, const std::string& name,
                            const FileStat& expected, OpenLock lock,
                            FolderWriters writers = FolderWriters::Unknown);
// OpenExpectedFile without the look through the descriptor: opened.stat is left empty. Until
// ConfirmOpenedFile has passed, the descriptor may be anything that was put under the name
// meanwhile: only calls that refuse all but a regular file (copy_file_range, a clone) may touch
// it, and its identity must be compared before anything read from it is trusted.
OpenedFile OpenLookedAtFile(FileSystem& fs, int folderFd, const std::string& name,
                            const FileStat& expected, OpenLock lock,
                            FolderWriters writers = FolderWriters::Unknown);
// The look of OpenExpectedFile through the descriptor of opened: true when it is still a
// regular file with the identity (st_dev, st_ino) of expected, with opened->stat what it showed;
// otherwise false with the call and its errno or note (the descriptor stays open).
bool ConfirmOpenedFile(FileSystem& fs, const FileStat& expected, OpenedFile* opened);

// OpenFolderBeneath one name at a time with OpenFolderAt: what the kernel does not do without
// openat2. "." and ".." are refused (-EXDEV), as a way out of the held folder.
int OpenFolderBeneathByNames(FileSystem& fs, int folderFd, const std::string& relative);

// Holds the folder path the user named, creating it and every missing parent first: the part
// that exists is opened as named (following links, as any path the user gives), each missing
// folder is made with mkdirat in the one above it (mode before the umask) and entered without
// following a link, so that a link put in its place meanwhile is never entered. Returns the held
// descriptor, or -errno.
int OpenOrCreateFolders(FileSystem& fs, const std::string& path, mode_t mode = 0777);

}  // namespace sorvalen
