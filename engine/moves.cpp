// Moves: the rename on one drive, the deletion of a copied source, and the clean-up of emptied
// source trees after a run without skips.
#include <cerrno>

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
    if (moved != 0) return SkipJob(run, job, SkipReason::QuickMoveFailed);
    run.totalBytes -= job.jobBytes;
    run.ctx.list.MarkDone(job.index);
    return StepResult::Done;
}

namespace {

// A group is flushed once it holds this many files or bytes, so that a crash never has much to
// redo and the sources disappear steadily during a long run.
constexpr std::size_t kMaxPendingMoves = 1000;
constexpr std::int64_t kMaxPendingBytes = std::int64_t{256} << 20;

void FinishMove(RunState& run, const RunState::PendingMove& move) {
    run.ctx.list.MarkDone(move.index);
    run.statistics.Add(move.sourceDrive, move.destinationDrive, move.jobDoneBytes,
                       move.milliseconds);
}

StepResult SkipPendingMove(RunState& run, const RunState::PendingMove& move, SkipReason reason) {
    JobState job;
    job.index = move.index;
    job.sourcePath = move.sourcePath;
    job.jobBytes = move.jobBytes;
    job.jobDoneBytes = move.jobDoneBytes;
    return SkipJob(run, job, reason);
}

}  // namespace

StepResult QueueSourceDeletion(RunState& run, JobState& job) {
    RunState::PendingMove move{job.index,
                               job.sourcePath,
                               ExtractFilePath(job.destinationPath),
                               job.jobBytes,
                               job.jobDoneBytes,
                               job.sourceDrive,
                               job.destinationDrive,
                               static_cast<std::uint32_t>(job.jobEndTick - job.jobStartTick),
                               job.destinationDevice};
    if (!run.pendingMoves.empty() &&
        run.pendingMoves.front().destinationDevice != move.destinationDevice) {
        FlushPendingMoves(run);
    }
    run.pendingBytes += move.jobDoneBytes;
    run.pendingMoves.push_back(std::move(move));
    if (run.pendingMoves.size() >= kMaxPendingMoves || run.pendingBytes >= kMaxPendingBytes) {
        FlushPendingMoves(run);
    }
    return StepResult::Continue;
}

void FlushPendingMoves(RunState& run) {
    if (run.pendingMoves.empty()) return;
    FileSystem& fs = run.ctx.fs;
    std::vector<RunState::PendingMove> moves;
    moves.swap(run.pendingMoves);
    run.pendingBytes = 0;

    // One syncfs puts every copy of the group and its folder entry on disk.
    bool flushed = false;
    const int fd = fs.OpenRead(moves.front().destinationFolder);
    if (fd >= 0) {
        flushed = fs.SyncFileSystem(fd) == 0;
        fs.Close(fd);
    }
    for (const auto& move : moves) {
        try {
            if (!flushed) {
                // The copy is in place but not known to be on disk: keep the source.
                SkipPendingMove(run, move, SkipReason::SourceNotDeleted);
            } else if (fs.Unlink(move.sourcePath) != 0) {
                SkipPendingMove(run, move, SkipReason::SourceNotDeleted);
            } else {
                FinishMove(run, move);
            }
        } catch (...) {
            SkipPendingMove(run, move, SkipReason::Unexpected);
        }
    }
}

void DeleteEmptiedFolders(RunState& run) {
    RunView& view = run.ctx.view;
    FileSystem& fs = run.ctx.fs;
    view.SetStatus(std::string(PickText(Language(), "Tar bort mappar", "Deleting folders")) +
                   "...");
    view.PumpMessages();
    for (const std::string& folder : run.ctx.list.MoveSourceFolders()) {
        if (folder.empty() || TreeHoldsAnyFile(folder)) continue;
        // Children come after their parents in the listing, so the reverse removes the deepest
        // first. rmdir removes nothing but an empty folder and follows no link.
        const std::vector<std::string> folders = ListFolders(folder);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            fs.Rmdir(it->substr(0, it->size() - 1));
        }
        fs.Rmdir(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1)
                                                           : folder);
    }
    view.SetStatus("");
    view.PumpMessages();
}

}  // namespace sorvalen
