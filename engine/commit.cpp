// The commit of a verified copy, and the rename of a quick move.
#include <cerrno>

#include "engine/commit.h"

#include "engine/existing_destination.h"
#include "engine/resume.h"

namespace sorvalen {

namespace {

// One try at the destination name; 0, or the negative errno of the call *call names.
int PlaceOnce(TransferRun& run, JobState& job, const char** call) {
    NoReplaceWay way = run.copyMethods.NoReplaceWayOn(job.destinationDevice);
    const int placed =
        job.temp.Commit(run.fs, job.destinationName, job.destinationExists, &way, call);
    if (!job.destinationExists) run.copyMethods.NoReplaceLearnt(job.destinationDevice, way);
    return placed;
}

StepResult FailedCommit(TransferRun& run, JobState& job, int error, const char* call) {
    return SkipJob(run, job,
                   job.destinationExists ? SkipReason::DestinationNotReplaceable
                                         : SkipReason::DestinationNotCreated,
                   {call, -error});
}

// The copy has its name: what is still open of it is closed.
StepResult FinishPlaced(TransferRun& run, JobState& job) {
    if (job.temp.Fd() >= 0 && job.syncEachCopy && run.options.copyFileDate && job.haveSourceTimes) {
        // A user-space server may give a renamed file times of its own (fusefat gives the
        // rename's): the copy's are set again through the descriptor that still holds it.
        if (run.fs.SetTimes(job.temp.Fd(), job.sourceTimes) != 0) job.metadataLost |= kLostTimes;
    }
    job.temp.Close(run.fs);
    FinishPartialCopy(run.fs, job);
    return StepResult::Continue;
}

}  // namespace

StepResult CommitCopy(TransferRun& run, JobState& job) {
    const char* call = "rename";
    const int placed = PlaceOnce(run, job, &call);
    if (placed == -EEXIST && !job.destinationExists) return StepResult::NameTaken;
    if (placed != 0) return FailedCommit(run, job, placed, call);
    return FinishPlaced(run, job);
}

StepResult SettleTakenName(RunState& run, JobState& job, const JobItem& item) {
    for (int tries = 0; tries < kMaxKeptCopies; ++tries) {
        if (job.keepBoth) {
            const int found = TakeNextFreeName(run, job);
            if (found != 0) {
                return SkipJob(run, job, SkipReason::DestinationNotCreated, {"lstat", -found});
            }
        } else {
            const StepResult decided = DecideOnTakenName(run, job, item);
            if (decided == StepResult::Done) {
                // Left as it is: the copy is not needed, and its hash is not the file's there.
                job.written = {0, 0};
                job.digest.reset();
                job.partial.keep = false;
                ReleaseJobFiles(run, job);
            }
            if (decided != StepResult::Continue) return decided;
        }
        const char* call = "rename";
        const int placed = PlaceOnce(run.transfer, job, &call);
        if (placed == 0) return FinishPlaced(run.transfer, job);
        if (placed != -EEXIST || job.destinationExists) {
            return FailedCommit(run.transfer, job, placed, call);
        }
    }
    return FailedCommit(run.transfer, job, -EEXIST, job.temp.HasNoName() ? "linkat" : "rename");
}

int MoveIntoPlace(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    const int from = job.sourceFolder->Fd();
    const int to = job.destinationFolder->Fd();
    if (job.destinationExists) return fs.RenameAt(from, job.name, to, job.destinationName);
    int moved = -EEXIST;
    for (int tries = 0; moved == -EEXIST && tries < kMaxKeptCopies; ++tries) {
        if (tries > 0 && (!job.keepBoth || TakeNextFreeName(run, job) != 0)) break;
        NoReplaceWay way = run.transfer.copyMethods.NoReplaceWayOn(job.destinationDevice);
        moved = fs.RenameNoReplaceAt(from, job.name, to, job.destinationName, &way);
        run.transfer.copyMethods.NoReplaceLearnt(job.destinationDevice, way);
    }
    return moved;
}

}  // namespace sorvalen
