// Moves: the rename on one drive, the deletion of a copied source, and the clean-up of emptied
// source trees after a run without skips.
#include <cerrno>
#include <map>
#include <utility>

#include "engine/run_state.h"
#include "joblist/scan.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

StepResult QuickMove(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    // An existing destination passed the overwrite step and is replaced atomically; otherwise
    // nothing that appears meanwhile may be replaced.
    const int moved = job.destinationExists
                          ? fs.Rename(job.sourcePath, job.destinationPath)
                          : fs.RenameNoReplace(job.sourcePath, job.destinationPath);
    if (moved == -EXDEV) return StepResult::Continue;  // not one drive after all: copy it
    if (moved != 0) return SkipJob(run, job, SkipReason::QuickMoveFailed, {"rename", -moved});
    job.quickMoved = true;
    job.leftTotal = true;
    return StepResult::Done;
}

namespace {

// A group is flushed once it holds this many files or bytes, so that a crash never has much to
// redo and the sources disappear steadily during a long run.
constexpr std::size_t kMaxPendingMoves = 1000;
constexpr std::int64_t kMaxPendingBytes = std::int64_t{256} << 20;
// Each source folder of a group is held open until the flush; this keeps far below the usual
// limit of 1,024 descriptors.
constexpr std::size_t kMaxPendingFolders = 128;

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A waiting move whose source cannot be deleted: its copy counted as done when it was released.
void SkipPendingMove(RunState& run, const RunState::PendingMove& move, SkipReason reason,
                     const SkipCause& cause = {}) {
    ReportSkip(run, move.index, move.sourcePath, move.jobBytes, move.jobDoneBytes, reason, cause);
}

// Deletes the source of one flushed move, but only while its name still holds the very file that
// was copied; anything else there (a new version, another job's output) stays. deletedNames counts
// the names of each file that this flush has already deleted: each of them changed the file's
// link count and change time, and nothing else may have. Returns why it was not deleted, or no
// cause when it was.
SkipCause DeleteCopiedSource(
    FileSystem& fs, const RunState::PendingMove& move,
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t>& deletedNames) {
    if (move.sourceFolderFd < 0) return {"open", 0, "the source folder could not be held"};
    FileStat now;
    const int looked = fs.LstatAt(move.sourceFolderFd, move.sourceName, &now);
    if (looked != 0) return {"lstat", -looked};
    const auto key = std::make_pair(move.identity.device, move.identity.inode);
    const auto deleted = deletedNames.find(key);
    SourceIdentity expected = move.identity;
    if (deleted != deletedNames.end() && now.links + deleted->second == move.links) {
        expected.change = now.change;
    }
    if (!(SourceIdentity::Of(now) == expected)) {
        return {"lstat", 0, "the source is no longer the file that was copied"};
    }
    const int unlinked = fs.UnlinkAt(move.sourceFolderFd, move.sourceName);
    if (unlinked != 0) return {"unlink", -unlinked};
    if (move.links > 1) ++deletedNames[key];
    return {};
}

// The held descriptor of a source folder, opened for the first move of the group from it; -1
// when it cannot be opened (the move then keeps its source).
int HoldSourceFolder(RunState& run, const std::string& folder) {
    const auto found = run.pendingFolders.find(folder);
    if (found != run.pendingFolders.end()) return found->second;
    const int fd = run.ctx.fs.OpenFolder(folder);
    if (fd >= 0) run.pendingFolders.emplace(folder, fd);
    return fd < 0 ? -1 : fd;
}

}  // namespace

SourceIdentity SourceIdentity::Of(const FileStat& st) {
    return SourceIdentity{st.device, st.inode, st.size, st.times.modify, st.change};
}

bool SourceIdentity::operator==(const SourceIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modify, other.modify) && SameTime(change, other.change);
}

StepResult QueueSourceDeletion(RunState& run, JobState& job) {
    if (!run.pendingMoves.empty() &&
        (run.pendingMoves.front().destinationDevice != job.destinationDevice ||
         run.pendingFolders.size() >= kMaxPendingFolders)) {
        FlushPendingMoves(run);
    }
    RunState::PendingMove move;
    move.index = job.index;
    move.sourcePath = job.sourcePath;
    move.sourceName = ExtractFileName(job.sourcePath);
    move.sourceFolderFd = HoldSourceFolder(run, ExtractFilePath(job.sourcePath));
    move.identity = SourceIdentity::Of(job.source);
    move.links = job.source.links;
    move.destinationFolder = ExtractFilePath(job.destinationPath);
    move.jobBytes = job.jobBytes;
    move.jobDoneBytes = job.jobDoneBytes;
    move.destinationDevice = job.destinationDevice;
    // The pair counts from the moment its copy is finished, like a copy's; a new name of an
    // earlier copy transferred nothing.
    if (!job.linkedToFirstCopy)
        run.statistics.Add(job.sourceDrive, job.destinationDrive, job.jobDoneBytes,
                           static_cast<std::uint32_t>(job.jobEndTick - job.jobStartTick));
    run.pendingBytes += move.jobDoneBytes;
    run.pendingPaths.insert(move.sourcePath);
    if (move.links > 1) run.pendingLinkedFiles.insert({move.identity.device, move.identity.inode});
    run.pendingMoves.push_back(std::move(move));
    if (run.pendingMoves.size() >= kMaxPendingMoves || run.pendingBytes >= kMaxPendingBytes) {
        FlushPendingMoves(run);
    }
    return StepResult::Continue;
}

bool TouchesPendingMoves(RunState& run, const std::string& sourcePath,
                         const std::string& destinationPath) {
    if (run.pendingPaths.empty()) return false;
    if (run.pendingPaths.count(sourcePath) > 0 || run.pendingPaths.count(destinationPath) > 0) {
        return true;
    }
    if (run.pendingLinkedFiles.empty()) return false;
    for (const std::string* path : {&sourcePath, &destinationPath}) {
        FileStat st;
        if (run.ctx.fs.Lstat(*path, &st) == 0 &&
            run.pendingLinkedFiles.count({st.device, st.inode}) > 0) {
            return true;
        }
    }
    return false;
}

void FlushPendingMoves(RunState& run) {
    if (run.pendingMoves.empty()) return;
    FileSystem& fs = run.ctx.fs;
    run.ctx.events.PhaseChanged(RunPhase::Flushing);
    std::vector<RunState::PendingMove> moves;
    moves.swap(run.pendingMoves);
    std::unordered_map<std::string, int> folders;
    folders.swap(run.pendingFolders);
    run.pendingPaths.clear();
    run.pendingLinkedFiles.clear();
    run.pendingBytes = 0;

    // One syncfs puts every copy of the group and its folder entry on disk.
    SkipCause flushFailure{"open", 0};
    const int fd = fs.OpenRead(moves.front().destinationFolder);
    if (fd >= 0) {
        const int synced = fs.SyncFileSystem(fd);
        flushFailure = synced == 0 ? SkipCause{} : SkipCause{"syncfs", -synced};
        fs.Close(fd);
    } else {
        flushFailure.error = -fd;
    }
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> deletedNames;
    for (const auto& move : moves) {
        try {
            // Without the flush the copy is in place but not known to be on disk: keep the source.
            const SkipCause failure = flushFailure.operation != nullptr
                                          ? flushFailure
                                          : DeleteCopiedSource(fs, move, deletedNames);
            if (failure.operation == nullptr) {
                MarkJobDone(run, move.index);
            } else {
                SkipPendingMove(run, move, SkipReason::SourceNotDeleted, failure);
            }
        } catch (...) {
            SkipPendingMove(run, move, SkipReason::Unexpected);
        }
    }
    for (const auto& [folder, folderFd] : folders) fs.Close(folderFd);
}

void DeleteEmptiedFolders(RunState& run) {
    FileSystem& fs = run.ctx.fs;
    run.ctx.events.PhaseChanged(RunPhase::DeletingFolders);
    for (const std::string& folder : run.ctx.list.MoveSourceFolders()) {
        if (folder.empty() || TreeHoldsAnyFile(folder, fs)) continue;
        // Children come after their parents in the listing, so the reverse removes the deepest
        // first. rmdir removes nothing but an empty folder and follows no link.
        const std::vector<std::string> folders = ListFolders(folder, fs);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            fs.Rmdir(it->substr(0, it->size() - 1));
        }
        fs.Rmdir(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1)
                                                           : folder);
    }
    run.ctx.events.PhaseChanged(RunPhase::Reporting);
}

}  // namespace sorvalen
