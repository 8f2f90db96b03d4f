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
    const int from = job.sourceFolder->Fd();
    const int to = job.destinationFolder->Fd();
    const int moved = job.destinationExists ? fs.RenameAt(from, job.name, to, job.name)
                                            : fs.RenameNoReplaceAt(from, job.name, to, job.name);
    if (moved == -EXDEV) return StepResult::Continue;  // not one drive after all: copy it
    if (moved != 0) return SkipJob(run, job, SkipReason::QuickMoveFailed, {"rename", -moved});
    job.quickMoved = true;
    job.leftTotal = true;
    job.written = {job.source.device, job.source.inode};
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
    if (!move.sourceFolder) return {"open", 0, "the source folder could not be held"};
    const int folder = move.sourceFolder->Fd();
    FileStat now;
    const int looked = fs.LstatAt(folder, move.sourceName, &now);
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
    const int unlinked = fs.UnlinkAt(folder, move.sourceName);
    if (unlinked != 0) return {"unlink", -unlinked};
    if (move.links > 1) ++deletedNames[key];
    return {};
}

// Removes the emptied root of a move's tree from the folder above it, but only while its name there
// is still the folder that was held.
void RemoveHeldFolder(FileSystem& fs, const ListFolder& folder, const HeldFolder& held) {
    std::string path = folder.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return;
    const int parent = fs.OpenFolder(path.substr(0, slash + 1));
    if (parent < 0) return;
    const std::string name = path.substr(slash + 1);
    FileStat st;
    if (fs.LstatAt(parent, name, &st) == 0 && st.isDirectory && FolderId::Of(st) == held.Id()) {
        fs.RmdirAt(parent, name);
    }
    fs.Close(parent);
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
    move.sourceName = job.name;
    move.sourceFolder = job.sourceFolder;
    move.identity = SourceIdentity::Of(job.source);
    move.links = job.source.links;
    if (run.pendingMoves.empty()) run.pendingFlushFolder = job.destinationFolder;
    move.jobBytes = job.jobBytes;
    move.jobDoneBytes = job.jobDoneBytes;
    move.destinationDevice = job.destinationDevice;
    // The pair counts from the moment its copy is finished, like a copy's; a new name of an
    // earlier copy transferred nothing.
    if (!job.linkedToFirstCopy)
        run.statistics.Add(job.sourceDrive, job.destinationDrive, job.jobDoneBytes,
                           job.jobStartTick, job.jobEndTick);
    run.pendingBytes += move.jobDoneBytes;
    run.pendingPaths.insert(move.sourcePath);
    run.pendingFolders.insert(move.sourceFolder.get());
    if (move.links > 1) run.pendingLinkedFiles.insert({move.identity.device, move.identity.inode});
    run.pendingMoves.push_back(std::move(move));
    if (run.pendingMoves.size() >= kMaxPendingMoves || run.pendingBytes >= kMaxPendingBytes) {
        FlushPendingMoves(run);
    }
    return StepResult::Continue;
}

bool TouchesPendingMoves(RunState& run, const JobState& job) {
    if (run.pendingPaths.empty()) return false;
    if (run.pendingPaths.count(job.sourcePath) > 0 ||
        run.pendingPaths.count(job.destinationPath) > 0) {
        return true;
    }
    if (run.pendingLinkedFiles.empty()) return false;
    for (const FolderHandle* folder : {&job.sourceFolder, &job.destinationFolder}) {
        FileStat st;
        if (*folder && run.ctx.fs.LstatAt((*folder)->Fd(), job.name, &st) == 0 &&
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
    run.pendingFolders.clear();
    const FolderHandle flushFolder = std::move(run.pendingFlushFolder);
    run.pendingFlushFolder = nullptr;
    run.pendingPaths.clear();
    run.pendingLinkedFiles.clear();
    run.pendingBytes = 0;

    // One syncfs puts every copy of the group and its folder entry on disk.
    const int synced = fs.SyncFileSystem(flushFolder->Fd());
    const SkipCause flushFailure = synced == 0 ? SkipCause{} : SkipCause{"syncfs", -synced};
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
}

void DeleteEmptiedFolders(RunState& run) {
    FileSystem& fs = run.ctx.fs;
    run.ctx.events.PhaseChanged(RunPhase::DeletingFolders);
    for (const std::string& text : run.ctx.list.MoveSourceFolders()) {
        if (text.empty()) continue;
        // The folder as the move's tree was added; one replaced since (or a link put in its
        // place) is left alone, and nothing is followed below it.
        SharedFolder folder = run.ctx.list.MoveSourceRecord(text);
        if (!folder) folder = FolderOfText(text);
        const FolderHandle root = run.folders.Open(folder);
        if (!root || TreeHoldsAnyFileAt(root->Fd(), fs)) continue;
        // Children come after their parents in the listing, so the reverse removes the deepest
        // first. rmdir removes nothing but an empty folder and follows no link.
        const std::vector<std::string> folders = ListFoldersAt(root->Fd(), fs);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            const std::string relative = it->substr(0, it->size() - 1);
            const std::size_t slash = relative.rfind('/');
            if (slash == std::string::npos) {
                fs.RmdirAt(root->Fd(), relative);
                continue;
            }
            const int parent = fs.OpenFolderBeneath(root->Fd(), relative.substr(0, slash));
            if (parent < 0) continue;
            fs.RmdirAt(parent, relative.substr(slash + 1));
            fs.Close(parent);
        }
        RemoveHeldFolder(fs, *folder, *root);
    }
    run.ctx.events.PhaseChanged(RunPhase::Reporting);
}

}  // namespace sorvalen
