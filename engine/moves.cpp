// Moves: the rename on one drive, the deletion of a copied source, and the clean-up of emptied
// source trees after a run without skips.
#include <cerrno>

#include "engine/run_state.h"
#include "joblist/scan.h"
#include "toolkit/language.h"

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

StepResult DeleteMovedSource(RunState& run, JobState& job) {
    if (run.ctx.fs.Unlink(job.sourcePath) != 0) {
        return SkipJob(run, job, SkipReason::SourceNotDeleted);
    }
    return StepResult::Continue;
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
