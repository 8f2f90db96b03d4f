// Moves: the rename on one drive, and the clean-up of the folders that moved trees' jobs emptied,
// after a run without skips. A copied source is deleted by its group's flush (pending_flush).
#include <cerrno>
#include <utility>

#include "engine/commit.h"
#include "engine/moves.h"
#include "joblist/scan.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

StepResult QuickMove(RunState& run, JobState& job) {
    // An existing destination passed the overwrite step and is replaced atomically; otherwise
    // nothing that appears meanwhile may be replaced.
    const int moved = MoveIntoPlace(run, job);
    if (moved == -EXDEV) return StepResult::Continue;  // not one drive after all: copy it
    if (moved != 0) return SkipJob(run, job, SkipReason::QuickMoveFailed, {"rename", -moved});
    job.outcome = JobOutcome::QuickMoved;
    job.written = {job.source.device, job.source.inode};
    return StepResult::Done;
}

namespace {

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

void DeleteEmptiedFolders(RunState& run) {
    FileSystem& fs = run.ctx.fs;
    run.ctx.events.PhaseChanged(RunPhase::DeletingFolders);
    const std::vector<SharedFolder>& folders = run.ctx.list.EmptiableFolders();
    // Subfolders come after their parents: the deepest go first. Only a folder that is still the
    // one recorded when its tree was added (a link or another folder in its place is left alone)
    // and that is empty now goes; rmdir removes nothing else and follows no link.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (!*it) continue;
        const FolderHandle held = run.folders.Open(*it);
        if (!held) continue;
        std::vector<FolderEntry> entries;
        if (fs.ReadFolder(held->Fd(), &entries) != 0 || !entries.empty()) continue;
        RemoveHeldFolder(fs, **it, *held);
    }
    run.ctx.events.PhaseChanged(RunPhase::Reporting);
}

}  // namespace sorvalen
