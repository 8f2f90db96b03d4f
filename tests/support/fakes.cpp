/*
 * Lets a test script a run's view, clock, file system and drives, and read afterwards what the run
 * did. Each view call adds a line to one ordered event list, so a test can check order across
 * different kinds of call. The file system works on real files through PosixFileSystem, but a hook
 * set by the test may answer a call itself or return kPass to let it through. Folder descriptors
 * are remembered with their paths from opening to Close, which gives hooks full paths for
 * folder-relative calls. Folders under caseFoldingFolders also imitate a volume that ignores
 * letter case.
 */
#include "support/fakes.h"

#include "toolkit/case_fold.h"
#include "toolkit/windows_names.h"

#include <mutex>

#include <filesystem>

namespace sorvalen::test {

BoxAnswer RecordingView::ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                                        const std::string& message) {
    boxes.push_back({icon, buttons, title, message});
    events.push_back("box:" + title);
    // An OK box returns before the queue is looked at, so a script lists answers only for boxes
    // that offer a choice. With an empty queue, YesNo is answered Yes and the other kinds Ok.
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    BoxAnswer answer = buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    return answer;
}

void RecordingView::SetStatus(const std::string& text) {
    status = text;
    events.push_back("status:" + text);
    // Called last, so the hook already finds the new text in status and in events.
    if (onStatus) onStatus();
}

void RecordingView::SetSummary(const std::string& text) {
    summary = text;
    events.push_back("summary:" + text);
}

void RecordingView::SetSpeedText(const std::string& text) {
    speedTexts.push_back(text);
    events.push_back("speed:" + text);
}

void RecordingView::SetRemainingTimeText(const std::string& text) {
    remainingTexts.push_back(text);
    events.push_back("remaining:" + text);
}

void RecordingView::SetProgressCurrent(int percent) {
    currentPercents.push_back(percent);
    events.push_back("current:" + std::to_string(percent));
}

void RecordingView::SetProgressAll(int percent) {
    allPercents.push_back(percent);
    events.push_back("all:" + std::to_string(percent));
}

void RecordingView::ClearSkipLog() {
    // Both lists are emptied together because entry i of one belongs to entry i of the other.
    // Earlier "log:" events stay, so a test can still see what was logged before the clearing.
    skipLog.clear();
    skipDetails.clear();
    events.push_back("clearlog");
}

void RecordingView::AppendSkipLine(const std::string& line, const std::string& detail) {
    skipLog.push_back(line);
    skipDetails.push_back(detail);
    events.push_back("log:" + line);
}

void RecordingView::SetSkipLogColor(SkipLogColor color) {
    skipLogColor = color;
    events.push_back(color == SkipLogColor::Green ? "color:green" : "color:maroon");
}

void RecordingView::SetControlEnabled(RunControl control, bool enabled) {
    // The control is written as its enum number: control 2 switched off reads "enable:2=0".
    // Reordering RunControl therefore changes the texts that tests compare.
    events.push_back("enable:" + std::to_string(static_cast<int>(control)) + "=" +
                     (enabled ? "1" : "0"));
}

void RecordingView::SetBusyCursor(bool busy) {
    events.push_back(busy ? "busy" : "idle");
}

void RecordingView::FocusSkipLog() {
    events.push_back("focus:log");
}

void RecordingView::FocusRunButton() {
    events.push_back("focus:run");
}

ConflictAnswer RecordingView::AskConflict(const ConflictTexts& texts) {
    conflicts.push_back(texts);
    events.push_back("conflict");
    if (conflictAnswers.empty()) return ConflictAnswer{};
    const ConflictAnswer answer = conflictAnswers.front();
    conflictAnswers.pop_front();
    return answer;
}

std::uint32_t ScriptedClock::TickCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Scripted values are used up first and leave tick alone; after them the clock runs by itself.
    // With script {5, 9}, tick 100 and step 10, the calls return 5, 9, 100, 110. The lock keeps a
    // value from being handed to two threads.
    if (!script.empty()) {
        const std::uint32_t value = script.front();
        script.pop_front();
        return value;
    }
    const std::uint32_t value = tick;
    tick += step;
    return value;
}

namespace {

// Hooks run one at a time, whichever thread of a run calls: the tests' hooks keep plain counters.
template <typename Hook, typename... Args>
bool Hooked(std::recursive_mutex& mutex, const Hook& hook, long* result, Args&&... args) {
    // True means the hook has decided the call and *result holds its answer; on false *result is
    // left unwritten, so callers read it only after true. The mutex is recursive because a hook
    // may call the file system again on the same thread and so reach another hook.
    if (!hook) return false;
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    const long value = hook(std::forward<Args>(args)...);
    if (value == FaultFileSystem::kPass) return false;
    *result = value;
    return true;
}

}  // namespace

std::string FaultFileSystem::FolderPath(int folderFd) {
    {
        // Held only around the map lookup, with no hook called inside. A hook, which runs under
        // hookMutex_, can therefore cause a path lookup without the two locks being taken in
        // opposite orders.
        const std::lock_guard<std::mutex> lock(pathsMutex_);
        const auto found = folderPaths_.find(folderFd);
        if (found != folderPaths_.end()) return found->second;
    }
    std::error_code error;
    // A descriptor that was not recorded by Held is looked up through its /proc link. A failed
    // lookup gives "?/", so callers can still append a name; the root stays "/" instead of
    // becoming "//".
    const std::string folder =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folderFd), error).string();
    if (error) return "?/";
    return folder == "/" ? folder : folder + "/";
}

int FaultFileSystem::Held(int fd, std::string path) {
    if (fd >= 0) {
        // Stored paths end with "/", which lets callers append a name directly and makes prefix
        // tests work on whole folder names. A negative fd is an error code and is passed on
        // without an entry.
        if (path.empty() || path.back() != '/') path += '/';
        const std::lock_guard<std::mutex> lock(pathsMutex_);
        folderPaths_[fd] = std::move(path);
    }
    return fd;
}

namespace {

// A user-space server (exfat-fuse, through libfuse's paths) numbers inodes per name it is asked
// for: two names of one file, in two letter cases, look like two files.
std::uint64_t MadeUpInode(const std::string& name) {
    // The hash depends on the exact bytes of the name, so a name gets the same number each time
    // while "a.txt" and "A.TXT" get different ones. Setting the top bit puts the result at 2^63 or
    // above, away from the small inode numbers real file systems normally give.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash | (std::uint64_t{1} << 63);
}

}  // namespace

bool FaultFileSystem::FoldsCase(int folderFd) {
    // An empty setting turns the imitation off; without that test the empty prefix would match
    // every folder. FolderPath ends with "/", so the setting "/t/usb/" covers that folder itself
    // and all folders below it.
    return !caseFoldingFolders.empty() && FolderPath(folderFd).rfind(caseFoldingFolders, 0) == 0;
}

std::string FaultFileSystem::Kept(int folderFd, const std::string& name) {
    if (!FoldsCase(folderFd)) return name;
    std::vector<FolderEntry> entries;
    // Calls the base class directly, so this internal look does not trigger onReadFolder.
    PosixFileSystem::ReadFolder(folderFd, &entries);
    const std::string folded = FoldCase(name);
    // An exact match wins over one that differs in case, hence two passes. If the folder holds
    // "Report.txt", asking for "REPORT.TXT" returns "Report.txt"; a name with no match comes back
    // unchanged, so a later lookup fails in the usual way.
    for (const FolderEntry& entry : entries) {
        if (entry.name == name) return name;
    }
    for (const FolderEntry& entry : entries) {
        if (FoldCase(entry.name) == folded) return entry.name;
    }
    return name;
}

int FaultFileSystem::DescribeFileSystem(int fd, FileSystemDescription* out) {
    long r;
    // The hook is tested here as well as in Hooked because the arguments are evaluated first:
    // without this test each call would pay for a FolderPath lookup even with no hook set.
    if (onDescribe && Hooked(hookMutex_, onDescribe, &r, FolderPath(fd), out)) {
        return static_cast<int>(r);
    }
    return PosixFileSystem::DescribeFileSystem(fd, out);
}

int FaultFileSystem::LinkAt(int fromFolderFd, const std::string& from, int toFolderFd,
                            const std::string& to) {
    // A case-folding folder offers no hard links. Only the destination is checked, since the new
    // name would be made there.
    if (FoldsCase(toFolderFd)) return -EPERM;
    return PosixFileSystem::LinkAt(fromFolderFd, from, toFolderFd, to);
}

bool FaultFileSystem::Refused(int folderFd, const std::string& name) {
    return FoldsCase(folderFd) && WindowsNameMisfit(name, false) != NameMisfit::None;
}

int FaultFileSystem::MkdirAt(int folderFd, const std::string& name, mode_t mode) {
    if (Refused(folderFd, name)) return -ENOENT;
    // A different kept spelling means the name is taken in another letter case. When the spelling
    // is identical or the name is free, the real mkdir decides and reports an existing name
    // itself.
    if (Kept(folderFd, name) != name) return -EEXIST;
    return PosixFileSystem::MkdirAt(folderFd, name, mode);
}

int FaultFileSystem::OpenRead(const std::string& path) {
    long r;
    if (Hooked(hookMutex_, onOpenRead, &r, path)) return static_cast<int>(r);
    return PosixFileSystem::OpenRead(path);
}

int FaultFileSystem::OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) {
    long r;
    if (onOpenRead && Hooked(hookMutex_, onOpenRead, &r, FolderPath(folderFd) + name)) {
        return static_cast<int>(r);
    }
    // The hook was given the name as the caller wrote it; the real call needs the spelling stored
    // on disk, because the file system underneath does distinguish case.
    return PosixFileSystem::OpenReadAt(folderFd, Kept(folderFd, name), writers);
}

int FaultFileSystem::CreateExclusive(const std::string& path, mode_t mode) {
    long r;
    if (Hooked(hookMutex_, onCreateExclusive, &r, path)) return static_cast<int>(r);
    return PosixFileSystem::CreateExclusive(path, mode);
}

int FaultFileSystem::CreateExclusiveAt(int folderFd, const std::string& name, mode_t mode) {
    long r;
    // Runs before the create hook and cannot change the result, for example to put a rival file in
    // place. It is called without hookMutex_, so jobs on several threads may be inside it at once.
    if (beforeCreate) beforeCreate(FolderPath(folderFd) + name);
    if (onCreateExclusive &&
        Hooked(hookMutex_, onCreateExclusive, &r, FolderPath(folderFd) + name)) {
        return static_cast<int>(r);
    }
    if (Refused(folderFd, name)) return -ENOENT;
    if (Kept(folderFd, name) != name) return -EEXIST;
    return PosixFileSystem::CreateExclusiveAt(folderFd, name, mode);
}

int FaultFileSystem::CreateUnnamedAt(int folderFd, mode_t mode) {
    // Decided before the hook, so onCreateExclusive never sees an unnamed attempt when
    // unnamedCopies is off. When it is on, the hook gets the folder path alone, recognisable by
    // its final "/".
    if (!unnamedCopies) return -EOPNOTSUPP;
    long r;
    if (onCreateExclusive && Hooked(hookMutex_, onCreateExclusive, &r, FolderPath(folderFd))) {
        return static_cast<int>(r);
    }
    return PosixFileSystem::CreateUnnamedAt(folderFd, mode);
}

int FaultFileSystem::LockExclusive(int fd) {
    long r;
    if (Hooked(hookMutex_, onLockExclusive, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::LockExclusive(fd);
}
ssize_t FaultFileSystem::Read(int fd, void* buffer, std::size_t count) {
    long r;
    const int call = ++reads;
    if (Hooked(hookMutex_, onRead, &r, call, count)) {
        // Zero or a negative errno is returned without touching the file, so 0 plays the end of
        // the file. A positive value shortens the real read: with count 4096 and r 100, at most
        // 100 bytes are read. It must not exceed count, the size the caller's buffer is known to
        // have. Write and CopyRange treat their hooks' answers the same way.
        if (r <= 0) return r;
        return PosixFileSystem::Read(fd, buffer, static_cast<std::size_t>(r));
    }
    return PosixFileSystem::Read(fd, buffer, count);
}
ssize_t FaultFileSystem::Write(int fd, const void* buffer, std::size_t count) {
    long r;
    const int call = ++writes;
    bool flip = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(hookMutex_);
        // Asked before onWrite and under the same lock. A write chosen here skips onWrite
        // altogether, though it still uses up a call number.
        flip = flipWrite && count > 0 && flipWrite(call);
    }
    if (flip) {
        // The caller's buffer is const and may be used again, so the damage is done to a copy.
        // Only the lowest bit of the first byte changes, 'A' (0x41) becoming '@' (0x40); the
        // length and the reported result stay normal, so only a check of the content can notice.
        std::string corrupted(static_cast<const char*>(buffer), count);
        corrupted[0] = static_cast<char>(corrupted[0] ^ 0x01);
        return PosixFileSystem::Write(fd, corrupted.data(), count);
    }
    if (Hooked(hookMutex_, onWrite, &r, call, count)) {
        if (r <= 0) return r;
        return PosixFileSystem::Write(fd, buffer, static_cast<std::size_t>(r));
    }
    return PosixFileSystem::Write(fd, buffer, count);
}
int FaultFileSystem::SetAttribute(const AttributeTarget& target, const char* name,
                                  const void* value, std::size_t size) {
    long r;
    if (Hooked(hookMutex_, onSetAttribute, &r, std::string(name))) return static_cast<int>(r);
    return PosixFileSystem::SetAttribute(target, name, value, size);
}
ssize_t FaultFileSystem::CopyRange(int inFd, int outFd, std::size_t count) {
    long r;
    const int call = ++copyRanges;
    if (Hooked(hookMutex_, onCopyRange, &r, call, count)) {
        if (r <= 0) return r;
        return PosixFileSystem::CopyRange(inFd, outFd, static_cast<std::size_t>(r));
    }
    return PosixFileSystem::CopyRange(inFd, outFd, count);
}
int FaultFileSystem::Clone(int inFd, int outFd) {
    long r;
    const int call = ++clones;
    if (Hooked(hookMutex_, onClone, &r, call)) return static_cast<int>(r);
    return PosixFileSystem::Clone(inFd, outFd);
}
int FaultFileSystem::FileSystemType(int fd, std::int64_t* type) {
    long r;
    ++typeLooks;
    // A hook that answers 0 must also fill *type, since the real call is then skipped.
    if (Hooked(hookMutex_, onFileSystemType, &r, fd, type)) return static_cast<int>(r);
    return PosixFileSystem::FileSystemType(fd, type);
}
int FaultFileSystem::Fsync(int fd) {
    long r;
    // Counted before the hook is asked, so calls that a hook makes fail are included in the
    // number.
    ++fsyncs;
    if (Hooked(hookMutex_, onFsync, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::Fsync(fd);
}
int FaultFileSystem::DataSync(int fd) {
    long r;
    if (Hooked(hookMutex_, onDataSync, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::DataSync(fd);
}

int FaultFileSystem::ChangeMode(int fd, mode_t mode) {
    long r;
    if (Hooked(hookMutex_, onChangeMode, &r, fd, mode)) return static_cast<int>(r);
    return PosixFileSystem::ChangeMode(fd, mode);
}

int FaultFileSystem::SetTimes(int fd, const FileTimes& times) {
    long r;
    if (Hooked(hookMutex_, onSetTimes, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::SetTimes(fd, times);
}

int FaultFileSystem::Duplicate(int fd) {
    long r;
    if (Hooked(hookMutex_, onDuplicate, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::Duplicate(fd);
}

int FaultFileSystem::Close(int fd) {
    {
        // The path is forgotten before the descriptor is closed. Once closed, the number can be
        // reused at once by another thread opening a folder, and a later erase would remove that
        // folder's new entry.
        const std::lock_guard<std::mutex> lock(pathsMutex_);
        folderPaths_.erase(fd);
    }
    long r;
    if (Hooked(hookMutex_, onClose, &r, fd)) {
        // The descriptor is really closed even when the hook reports an error, so a simulated
        // failure does not leak it.
        PosixFileSystem::Close(fd);
        return static_cast<int>(r);
    }
    return PosixFileSystem::Close(fd);
}

int FaultFileSystem::Fstat(int fd, FileStat* out) {
    if (onStat) {
        std::string path;
        {
            const std::lock_guard<std::mutex> lock(pathsMutex_);
            // Looks in the map directly instead of calling FolderPath, which would find a path for
            // ordinary files too. Only folders opened through this class reach onStat here; for
            // other descriptors path stays empty and the real call answers.
            const auto found = folderPaths_.find(fd);
            if (found != folderPaths_.end()) path = found->second;
        }
        long r;
        if (!path.empty() && Hooked(hookMutex_, onStat, &r, path, out)) return static_cast<int>(r);
    }
    return PosixFileSystem::Fstat(fd, out);
}

int FaultFileSystem::Stat(const std::string& path, FileStat* out) {
    long r;
    if (Hooked(hookMutex_, onStat, &r, path, out)) return static_cast<int>(r);
    return PosixFileSystem::Stat(path, out);
}

int FaultFileSystem::Lstat(const std::string& path, FileStat* out) {
    long r;
    if (Hooked(hookMutex_, onLstat, &r, path, out)) return static_cast<int>(r);
    return PosixFileSystem::Lstat(path, out);
}

int FaultFileSystem::LstatAt(int folderFd, const std::string& name, FileStat* out) {
    long r;
    if (onLstat && Hooked(hookMutex_, onLstat, &r, FolderPath(folderFd) + name, out)) {
        return static_cast<int>(r);
    }
    const int looked = PosixFileSystem::LstatAt(folderFd, Kept(folderFd, name), out);
    // Made from the name as asked, not as kept: "a.txt" and "A.TXT" reach the same file but report
    // different inodes, so code cannot recognise them as one file by inode. StatAt does the same.
    if (looked == 0 && FoldsCase(folderFd)) out->inode = MadeUpInode(name);
    return looked;
}

int FaultFileSystem::StatAt(int folderFd, const std::string& name, FileStat* out) {
    long r;
    if (onStat && Hooked(hookMutex_, onStat, &r, FolderPath(folderFd) + name, out)) {
        return static_cast<int>(r);
    }
    const int looked = PosixFileSystem::StatAt(folderFd, Kept(folderFd, name), out);
    if (looked == 0 && FoldsCase(folderFd)) out->inode = MadeUpInode(name);
    return looked;
}

int FaultFileSystem::Rename(const std::string& from, const std::string& to) {
    long r;
    if (Hooked(hookMutex_, onRename, &r, from, to)) return static_cast<int>(r);
    return PosixFileSystem::Rename(from, to);
}

int FaultFileSystem::RenameAt(int fromFolderFd, const std::string& from, int toFolderFd,
                              const std::string& to) {
    long r;
    if (onRename && Hooked(hookMutex_, onRename, &r, FolderPath(fromFolderFd) + from,
                           FolderPath(toFolderFd) + to)) {
        return static_cast<int>(r);
    }
    if (Refused(toFolderFd, to)) return -ENOENT;
    // Using the kept spelling of the target makes a rename to "B.txt" replace an existing "b.txt",
    // which keeps its old spelling, instead of leaving two files side by side.
    return PosixFileSystem::RenameAt(fromFolderFd, Kept(fromFolderFd, from), toFolderFd,
                                     Kept(toFolderFd, to));
}

int FaultFileSystem::LinkUnnamedAt(int fd, int folderFd, const std::string& name) {
    long r;
    // Giving an unnamed file its name goes through the rename hook with an empty source, so one
    // hook can watch a file reach its final name by either route.
    if (onRename && Hooked(hookMutex_, onRename, &r, std::string(), FolderPath(folderFd) + name)) {
        return static_cast<int>(r);
    }
    return PosixFileSystem::LinkUnnamedAt(fd, folderFd, name);
}

int FaultFileSystem::RenameNoReplaceAt(int fromFolderFd, const std::string& from, int toFolderFd,
                                       const std::string& to, NoReplaceWay* way) {
    long r;
    if (onRename && Hooked(hookMutex_, onRename, &r, FolderPath(fromFolderFd) + from,
                           FolderPath(toFolderFd) + to)) {
        return static_cast<int>(r);
    }
    if (FoldsCase(toFolderFd)) {
        // Neither the flag nor a link: the name is looked at, then renamed to.
        if (way) *way = NoReplaceWay::Link;
        FileStat st;
        // Calls this class's own LstatAt, so a name that exists in another letter case also counts
        // as taken, and an onLstat hook can influence the outcome.
        if (LstatAt(toFolderFd, to, &st) == 0) return -EEXIST;
        if (Refused(toFolderFd, to)) return -ENOENT;
        return PosixFileSystem::RenameAt(fromFolderFd, from, toFolderFd, to);
    }
    return PosixFileSystem::RenameNoReplaceAt(fromFolderFd, from, toFolderFd, to, way);
}

int FaultFileSystem::Unlink(const std::string& path) {
    long r;
    if (Hooked(hookMutex_, onUnlink, &r, path)) return static_cast<int>(r);
    return PosixFileSystem::Unlink(path);
}

int FaultFileSystem::UnlinkAt(int folderFd, const std::string& name) {
    long r;
    if (onUnlink && Hooked(hookMutex_, onUnlink, &r, FolderPath(folderFd) + name)) {
        return static_cast<int>(r);
    }
    return PosixFileSystem::UnlinkAt(folderFd, Kept(folderFd, name));
}

int FaultFileSystem::RmdirAt(int folderFd, const std::string& name) {
    long r;
    if (onRmdir && Hooked(hookMutex_, onRmdir, &r, FolderPath(folderFd) + name)) {
        return static_cast<int>(r);
    }
    return PosixFileSystem::RmdirAt(folderFd, name);
}

int FaultFileSystem::OpenFolder(const std::string& path) {
    return Held(PosixFileSystem::OpenFolder(path), path);
}

int FaultFileSystem::OpenFolderAt(int folderFd, const std::string& name) {
    const int fd = PosixFileSystem::OpenFolderAt(folderFd, name);
    // Opening "." keeps the parent's path. Appending it would record "/t/a/./" for "/t/a/", and
    // hooks that compare paths would no longer match.
    return name == "." ? Held(fd, FolderPath(folderFd)) : Held(fd, FolderPath(folderFd) + name);
}

int FaultFileSystem::OpenFolderBeneath(int folderFd, const std::string& relative) {
    return Held(PosixFileSystem::OpenFolderBeneath(folderFd, relative),
                FolderPath(folderFd) + relative);
}

int FaultFileSystem::ReadFolder(int folderFd, std::vector<FolderEntry>* entries) {
    // The real listing comes first, so the hook receives the filled entries and can add, remove or
    // reorder them. If it returns kPass, its edits stay and the real result is returned.
    const int result = PosixFileSystem::ReadFolder(folderFd, entries);
    long r;
    if (onReadFolder && Hooked(hookMutex_, onReadFolder, &r, FolderPath(folderFd), entries)) {
        return static_cast<int>(r);
    }
    return result;
}

bool FaultFileSystem::PrefersLockSnapshot(std::size_t files) {
    return lockSnapshotAlways || PosixFileSystem::PrefersLockSnapshot(files);
}

DeviceInfo FaultFileSystem::DescribeDevice(std::uint64_t device, const std::string& folder) {
    DeviceInfo info;
    // This hook answers with a bool and is called without hookMutex_. When it returns false,
    // whatever it wrote to info is dropped and the real description is used.
    if (onDescribeDevice && onDescribeDevice(device, folder, &info)) return info;
    return PosixFileSystem::DescribeDevice(device, folder);
}

int FaultFileSystem::SyncDirectory(const std::string& path) {
    ++directorySyncs;
    return PosixFileSystem::SyncDirectory(path);
}

int FaultFileSystem::SyncRange(int fd, std::int64_t offset, std::int64_t length, unsigned flags) {
    long r;
    if (Hooked(hookMutex_, onSyncRange, &r, fd, flags)) return static_cast<int>(r);
    return PosixFileSystem::SyncRange(fd, offset, length, flags);
}
int FaultFileSystem::SyncFileSystem(int fd) {
    long r;
    ++fileSystemSyncs;
    if (Hooked(hookMutex_, onSyncFileSystem, &r, fd)) return static_cast<int>(r);
    return PosixFileSystem::SyncFileSystem(fd);
}

std::string PrefixDrives::DrivePart(const std::string& path) {
    std::string best = "/";
    std::size_t bestLength = 0;
    for (const auto& [prefix, drive] : drives) {
        // The longest matching prefix wins, whatever the order of the table. With "/t/" and
        // "/t/usb/", the path "/t/usb/x" matches lengths 3 and 7 and gets the drive of the second;
        // "/t/usb" without the final slash matches only the first. A path with no match gets "/".
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLength) {
            best = drive;
            bestLength = prefix.size();
        }
    }
    return best;
}

bool PrefixDrives::IsNetworkFolder(const std::string& folder) {
    // A folder starting with "//" counts as a network folder without being listed; others need a
    // matching entry in networkPrefixes.
    if (folder.rfind("//", 0) == 0) return true;
    for (const auto& prefix : networkPrefixes) {
        if (folder.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace sorvalen::test
