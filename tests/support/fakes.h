// Test doubles for the engine's seams: a recording view with scripted answers, a scripted
// clock, a file system with injectable faults, and drive parts by folder prefix.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "runview/run_view.h"

namespace sorvalen::test {

// Records every call of the run in order ("status:...", "enable:ListView=0", ...) and answers
// the message boxes from a script (Yes by default).
class RecordingView : public RunView {
  public:
    struct Box {
        BoxIcon icon;
        BoxButtons buttons;
        std::string title;
        std::string message;
    };

    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override;
    void SetStatus(const std::string& text) override;
    void SetSummary(const std::string& text) override;
    void SetSpeedText(const std::string& text) override;
    void SetRemainingTimeText(const std::string& text) override;
    void SetProgressCurrent(int percent) override;
    void SetProgressAll(int percent) override;
    void ClearSkipLog() override;
    void AppendSkipLine(const std::string& line, const std::string& detail) override;
    void SetSkipLogColor(SkipLogColor color) override;
    void SetControlEnabled(RunControl control, bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void FocusSkipLog() override;
    void FocusRunButton() override;
    ConflictAnswer AskConflict(const ConflictTexts& texts) override;

    // Answers for the next questions, in order; Yes/Ok when the script is empty.
    std::deque<BoxAnswer> answers;
    // Answers for the next existing destinations asked about, in order; Skip when empty.
    std::deque<ConflictAnswer> conflictAnswers;
    // The questions asked about existing destinations.
    std::vector<ConflictTexts> conflicts;
    // Called after every status line; a test may change the files there.
    std::function<void()> onStatus;

    std::vector<std::string> events;
    std::vector<Box> boxes;
    std::vector<int> currentPercents;
    std::vector<int> allPercents;
    std::vector<std::string> skipLog;
    std::vector<std::string> skipDetails;  // the failed call of each skip line, or ""
    std::vector<std::string> speedTexts;
    std::vector<std::string> remainingTexts;
    std::string status;
    std::string summary;
    SkipLogColor skipLogColor = SkipLogColor::Maroon;
};

// A clock that advances by a fixed step on every tick read, or follows a script.
class ScriptedClock : public Clock {
  public:
    std::uint32_t TickCount() override;
    LocalDateTime Now() override { return now; }

    std::uint32_t tick = 1000;  // the next value returned
    std::uint32_t step = 0;     // added after every read
    // When not empty, TickCount returns these first, in order.
    std::deque<std::uint32_t> script;
    LocalDateTime now{2017, 3, 5, 9, 4, 7, 999};

  private:
    std::mutex mutex_;  // the workers of a run read the clock too
};

// Added to a folder's inode number by a test's hook to give it the identity of another mount of
// it: no real folder has such a number, so the faked identity is never another folder's,
// whatever the tests running beside it create.
inline constexpr std::uint64_t kAnotherMountsInode = std::uint64_t{1} << 62;

// The POSIX file system with a hook in front of each interesting call: a hook that returns a
// value other than kPass replaces the call's result. The calls relative to a held folder reach
// the hooks with the folder's path joined to the name: the path the folder was opened by (as
// named, through this file system), else what the kernel says the descriptor is.
class FaultFileSystem : public PosixFileSystem {
  public:
    static constexpr long kPass = 0x7fffffff;

    // The path of a held folder, ending with "/", as described above.
    std::string FolderPath(int folderFd);

    std::function<long(const std::string&)> onOpenRead;
    std::function<long(const std::string&)> onCreateExclusive;
    // Before onCreateExclusive of a name in a held folder, without the lock the other hooks run
    // under: a hook may wait here for another thread's job.
    std::function<void(const std::string&)> beforeCreate;
    // Copies without a name (O_TMPFILE) where the real file system makes them.
    bool unnamedCopies = false;
    // The summary measures even a short list against one snapshot of the held locks, so that
    // the hooks of a test see a job's own opens and locks of its source, not the summary's; a
    // test of the summary's own opens turns it off.
    bool lockSnapshotAlways = true;
    std::function<long(int)> onLockExclusive;
    // (call number from 1 for this run, requested count): a short or failed read/write.
    std::function<long(int call, std::size_t count)> onRead;
    std::function<long(int call, std::size_t count)> onWrite;
    // (call number from 1): true to write the block with its first byte flipped, as a device
    // that corrupts data silently would.
    std::function<bool(int call)> flipWrite;
    std::function<long(int call, std::size_t count)> onCopyRange;
    // (call number from 1): a clone's answer, 0 for one made by the hook itself.
    std::function<long(int call)> onClone;
    // The file-system type of a descriptor: a hook may store one in *type and return 0.
    std::function<long(int fd, std::int64_t* type)> onFileSystemType;
    std::function<long(const std::string& from, const std::string& to)> onRename;
    // Also for names deleted relative to a held folder (the folder's path + "/" + name).
    std::function<long(const std::string&)> onUnlink;
    std::function<long(const std::string&)> onRmdir;
    std::function<long(int)> onFsync;
    // The descriptor whose data is flushed (fdatasync).
    std::function<long(int)> onDataSync;
    // (descriptor, mode) of a chmod.
    std::function<long(int, mode_t)> onChangeMode;
    // The descriptor whose times are set.
    std::function<long(int)> onSetTimes;
    // The descriptor a second one is asked of (F_DUPFD_CLOEXEC).
    std::function<long(int)> onDuplicate;
    std::function<long(int)> onSyncFileSystem;
    // The name of an extended attribute set on an open file: -EOPNOTSUPP, say, for a file
    // system that keeps none (FAT, exFAT).
    std::function<long(const std::string& name)> onSetAttribute;
    // (descriptor, flags) of a range's writeback.
    std::function<long(int, unsigned)> onSyncRange;
    std::function<long(int)> onClose;
    // Stat by path, StatAt, and Fstat of a folder this file system opened (by its path).
    std::function<long(const std::string&, FileStat*)> onStat;
    // Lstat by path and LstatAt (a network client's cached answer, for example).
    std::function<long(const std::string&, FileStat*)> onLstat;
    // After the real listing of a held folder (named by its path, ending with "/"): may change
    // the entries, and replaces the result, as a listing that fails midway would.
    std::function<long(const std::string& folder, std::vector<FolderEntry>* entries)> onReadFolder;

    // Folders whose path begins with this fold letter case as an exFAT stick through FUSE does:
    // a name finds the entry whose name folds to it, looks by name show inode numbers made up
    // per name, RENAME_NOREPLACE is refused (EINVAL) and so are links (EPERM), and names with
    // characters Windows forbids cannot be made (ENOENT). Empty: none.
    std::string caseFoldingFolders;
    // What DescribeFileSystem says of a held folder (named by its path, ending with "/"): a
    // hook may fill *out and return 0.
    std::function<long(const std::string& folder, FileSystemDescription* out)> onDescribe;
    // What DescribeDevice says of a file system's st_dev (and the folder asked about): a hook
    // may fill *out and return true.
    std::function<bool(std::uint64_t device, const std::string& folder, DeviceInfo* out)>
        onDescribeDevice;

    // Counted from every thread of a run.
    std::atomic<int> reads{0}, writes{0}, copyRanges{0}, fsyncs{0}, directorySyncs{0},
        fileSystemSyncs{0};
    std::atomic<int> clones{0}, typeLooks{0};

    int OpenRead(const std::string& path) override;
    int OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) override;
    int CreateExclusive(const std::string& path, mode_t mode) override;
    int CreateExclusiveAt(int folderFd, const std::string& name, mode_t mode) override;
    // Refused (as on a network file system) unless unnamedCopies is on, so that the hooks above
    // see every copy's hidden name; when on, onCreateExclusive sees the folder's path.
    int CreateUnnamedAt(int folderFd, mode_t mode) override;
    // Through onRename, from "": the link that gives a copy without a name its name.
    int LinkUnnamedAt(int fd, int folderFd, const std::string& name) override;
    int LockExclusive(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t count) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    ssize_t CopyRange(int inFd, int outFd, std::size_t count) override;
    int Clone(int inFd, int outFd) override;
    int FileSystemType(int fd, std::int64_t* type) override;
    int DescribeFileSystem(int fd, FileSystemDescription* out) override;
    int Fsync(int fd) override;
    int DataSync(int fd) override;
    int ChangeMode(int fd, mode_t mode) override;
    int SetTimes(int fd, const FileTimes& times) override;
    int Duplicate(int fd) override;
    int Close(int fd) override;
    int Fstat(int fd, FileStat* out) override;
    int Stat(const std::string& path, FileStat* out) override;
    int Lstat(const std::string& path, FileStat* out) override;
    int LstatAt(int folderFd, const std::string& name, FileStat* out) override;
    int StatAt(int folderFd, const std::string& name, FileStat* out) override;
    int Rename(const std::string& from, const std::string& to) override;
    int RenameAt(int fromFolderFd, const std::string& from, int toFolderFd,
                 const std::string& to) override;
    int RenameNoReplaceAt(int fromFolderFd, const std::string& from, int toFolderFd,
                          const std::string& to, NoReplaceWay* way) override;
    int Unlink(const std::string& path) override;
    int UnlinkAt(int folderFd, const std::string& name) override;
    int LinkAt(int fromFolderFd, const std::string& from, int toFolderFd,
               const std::string& to) override;
    int MkdirAt(int folderFd, const std::string& name, mode_t mode) override;
    // Reaches onRmdir with the folder's path (no final "/").
    int RmdirAt(int folderFd, const std::string& name) override;
    int SyncDirectory(const std::string& path) override;
    int SyncFileSystem(int fd) override;
    int SyncRange(int fd, std::int64_t offset, std::int64_t length, unsigned flags) override;
    int SetAttribute(const AttributeTarget& target, const char* name, const void* value,
                     std::size_t size) override;
    int OpenFolder(const std::string& path) override;
    int OpenFolderAt(int folderFd, const std::string& name) override;
    int OpenFolderBeneath(int folderFd, const std::string& relative) override;
    int ReadFolder(int folderFd, std::vector<FolderEntry>* entries) override;
    bool PrefersLockSnapshot(std::size_t files) override;
    DeviceInfo DescribeDevice(std::uint64_t device, const std::string& folder) override;

  private:
    // True when the held folder folds letter case (caseFoldingFolders).
    bool FoldsCase(int folderFd);
    // True when the held folder folds case and name has a character Windows forbids.
    bool Refused(int folderFd, const std::string& name);
    // The name under which a case-folding folder keeps name: that of the entry whose name folds
    // to it, else name itself.
    std::string Kept(int folderFd, const std::string& name);
    // Remembers the path a folder descriptor was opened by.
    int Held(int fd, std::string path);

    std::recursive_mutex hookMutex_;  // one hook at a time; a hook may call the file system
    std::mutex pathsMutex_;           // the workers of a run close descriptors too
    std::map<int, std::string> folderPaths_;
};

// Drive parts by the longest matching folder prefix; the default drive is "/".
class PrefixDrives : public DriveResolver {
  public:
    std::string DrivePart(const std::string& path) override;
    bool IsNetworkFolder(const std::string& folder) override;

    std::map<std::string, std::string> drives;  // prefix -> drive part
    std::vector<std::string> networkPrefixes;
};

}  // namespace sorvalen::test
