// One job: measured, checked and prepared on the run's thread, transferred (maybe on a worker),
// released in list order.
#include "engine/jobs.h"

#include "engine/checks.h"
#include "engine/commit.h"
#include "engine/flush.h"
#include "engine/links.h"
#include "engine/moves.h"
#include "engine/progress.h"
#include "engine/resume.h"
#include "engine/retry.h"
#include "engine/transfer.h"
#include "engine/tree_moves.h"

#include <cerrno>

namespace sorvalen {

namespace {

void ReadSourceTimes(JobState& job) {
    job.haveSourceTimes = job.sourceLookResult == 0;
    if (job.haveSourceTimes) job.sourceTimes = job.source.times;
}

}  // namespace

void BeginJob(JobState& job, std::size_t index, const JobItem& item) {
    job.index = index;
    job.name = item.FileName();
    job.destinationName = job.name;
    job.baseName = job.name;
    job.sourcePath = item.SourcePath();
    job.destinationPath = item.DestinationPath();
    job.isMove = item.operation == Operation::Move;
}

void OpenJobFolders(RunState& run, JobState& job, const JobItem& item) {
    job.sourceFolder = run.folders.Open(item.SharedSourceFolder(), &job.sourceFolderFailure);
    job.destinationFolder =
        run.folders.Open(item.SharedDestinationFolder(), &job.destinationFolderFailure);
}

// JobBytes as FileSizeOf measures it: the size of a regular file opened "shared with nobody".
// The descriptor and its lock are kept for the transfer, so a job opens its source once; or, with
// SourceOpen::ByTransfer, the transfer opens it (on its worker, off the run's thread), and a job
// that ends before its transfer is measured by an open at its release. A symbolic link is looked
// at itself, never followed: it is copied as a link of 0 bytes. The look by name is not repeated
// through the descriptor: the copy compares the held file with it before its first plain read
// and at its end, where a file swapped or changed since is given up.
std::int64_t MeasureSource(RunState& run, JobState& job, SourceOpen open) {
    FileSystem& fs = run.ctx.fs;
    if (!job.sourceFolder) {
        job.sourceLookResult = -ENOENT;  // the folder check tells why
        return 0;
    }
    const int folder = job.sourceFolder->Fd();
    job.sourceLookResult = fs.LstatAt(folder, job.name, &job.source);
    // Only a regular file is opened: opening a device may act on it. The open follows no link.
    // Where it fails, the transfer tries once more and tells why.
    if (job.sourceLookResult != 0 || !job.source.isRegular) return 0;
    if (open == SourceOpen::ByTransfer) {
        job.sourceOpenDeferred = true;
        return job.source.size;
    }
    const OpenedFile opened = OpenLookedAtFile(fs, folder, job.name, job.source, OpenLock::Source,
                                               job.sourceFolder->Writers());
    if (opened.fd < 0) return 0;
    job.sourceFd = opened.fd;
    job.sourceUnconfirmed = true;
    return job.source.size;
}

namespace {

// The bytes of a job whose source was to be opened by its transfer, which it never reached: as
// the open would have measured them (0 where the file cannot be opened "shared with nobody"),
// so that the bars' total loses what the summary counted. A quick move's file is under its
// destination name by now.
void MeasureUnopenedSource(RunState& run, JobState& job) {
    if (!job.sourceOpenDeferred) return;
    job.sourceOpenDeferred = false;
    const bool moved = job.outcome == JobOutcome::QuickMoved;
    const FolderHandle& folder = moved ? job.destinationFolder : job.sourceFolder;
    if (!folder) return;
    const OpenedFile opened =
        OpenLookedAtFile(run.ctx.fs, folder->Fd(), moved ? job.destinationName : job.name,
                         job.source, OpenLock::Source, folder->Writers());
    if (opened.fd < 0) {
        job.jobBytes = 0;
        return;
    }
    run.ctx.fs.Close(opened.fd);
}

}  // namespace

void AnnounceJob(RunState& run, JobState& job, const JobItem& item) {
    if (job.announced) return;
    job.announced = true;
    run.ctx.events.JobStarted({job.index, run.ctx.list.Count(), job.isMove, item.FileName(),
                               job.sourcePath, job.destinationPath});
}

StepResult PrepareJob(RunState& run, JobState& job, const JobItem& item) {
    if (run.ctx.options.copyFileDate) ReadSourceTimes(job);

    StepResult result = RunChecks(run, job, item);
    if (result != StepResult::Continue) return result;

    // By type first, on every path: a FIFO, socket or device is skipped, never renamed elsewhere
    // on its file system nor opened.
    if (!job.source.isRegular && !job.source.isSymlink) {
        return SkipJob(run, job, SkipReason::SourceNotReadable, {"lstat", 0, "not a regular file"});
    }
    if (job.isMove && job.sourceDrive == job.destinationDrive) {
        result = QuickMove(run, job);
        if (result != StepResult::Continue) return result;
        // The kernel said the two paths are on different file systems after all.
    }
    if (job.source.isSymlink) {
        result = CopyLink(run, job, item);
        return result == StepResult::Continue ? StepResult::Done : result;
    }
    result = LinkToFirstCopy(run, job, item);
    if (result == StepResult::Continue && job.outcome == JobOutcome::LinkedToFirstCopy) {
        return StepResult::Done;
    }
    return result;
}

StepResult TransferJob(TransferRun& run, JobState& job) {
    StepResult result = Transfer(run, job);
    if (result == StepResult::Continue) result = VerifyAndCommit(run, job);
    return result == StepResult::Continue ? StepResult::Done : result;
}

StepResult FinishOnRunThread(RunState& run, JobState& job, const JobItem& item, StepResult result) {
    if (result != StepResult::NameTaken) return result;
    // A stopped run asks nothing more: the job stays in the list.
    if (Terminating(run)) {
        ReleaseJobFiles(run, job);
        return StepResult::Terminated;
    }
    result = Guarded(run, job, [&] { return SettleTakenName(run, job, item); });
    return result == StepResult::Continue ? StepResult::Done : result;
}

void ReleaseJob(RunState& run, JobState& job, const JobItem& item) {
    MeasureUnopenedSource(run, job);
    AskWhileSkipped(run, job, item);
    AnnounceJob(run, job, item);
    // Only a copy that took its name keeps what it continued out of the run's total.
    if (job.outcome != JobOutcome::Copied) UncountResumed(run, job);
    if (job.outcome != JobOutcome::Terminated && job.outcome != JobOutcome::Undecided) {
        ++run.releasedJobs;
    }
    switch (job.outcome) {
        case JobOutcome::Skipped:
            // Its bytes were never counted as done.
            ReportSkip(run, job.index, job.sourcePath, job.jobBytes, 0, job.skipReason,
                       job.skipCause);
            return;
        case JobOutcome::Terminated:
        case JobOutcome::Undecided:  // never left undecided: counts as cut off
            run.terminated = true;
            return;
        case JobOutcome::Copied:
        case JobOutcome::LinkedToFirstCopy:
        case JobOutcome::QuickMoved:
        case JobOutcome::Identical:
        case JobOutcome::NotReplaced:
        case JobOutcome::SkippedAsChosen:
            break;
    }
    RemoveUnusedPartialCopy(run.ctx.fs, run.ctx.options, job);
    if (LeftTheTotal(job)) {
        run.totalBytes -= job.jobBytes * run.transfer.passes;
    } else {
        run.doneBytes += job.jobDoneBytes;
    }
    if (job.outcome == JobOutcome::Copied) {
        run.loopMs += job.loopTicks;
        run.loopBytes += job.jobDoneBytes;
    }
    if (job.written.second != 0) run.writtenFiles.insert(job.written);
    if (job.destinationFolder && !LeftAlone(job.outcome)) {
        // A tree moved whole brought its names along, in folders of its own; the folder it holds
        // is only the one above its new place, for the flush.
        if (run.fileSystems.KeepsNames(job.destinationDevice) &&
            run.treeMoved.count(job.index) == 0) {
            run.fileSystems.Written(job.destinationFolder->Id(), job.destinationName, job.index);
        }
        run.fileSystems.AddLost(job.destinationDevice, job.metadataLost, job.destinationDrive);
        if (job.nameFitted) {
            run.ctx.events.CopiedUnderFittingName({job.index, job.sourcePath, job.destinationPath});
        }
    }
    // A name whose file the job left as it was is still taken by it where letter case folds: a
    // later job of another spelling must not count that file as its own.
    if (job.destinationFolder && LeftAlone(job.outcome) &&
        run.fileSystems.KeepsNames(job.destinationDevice)) {
        run.fileSystems.Kept(job.destinationFolder->Id(), job.destinationName, job.index);
    }
    if (job.outcome == JobOutcome::NotReplaced || job.outcome == JobOutcome::SkippedAsChosen) {
        run.ctx.events.JobLeftAlone({job.index, job.sourcePath,
                                     job.outcome == JobOutcome::NotReplaced
                                         ? LeftAloneReason::NotNewer
                                         : LeftAloneReason::AsChosen});
    }
    if (job.outcome == JobOutcome::QuickMoved || LeftAlone(job.outcome)) {
        // A rename is done once its new name is on the device too; an identical destination
        // waits only so that rows are marked done in list order.
        QueueForFlush(run, job);
        return;
    }
    RememberFirstCopy(run, job);
    if (job.source.isRegular && job.source.links > 1) {
        run.firstCopyFolders.try_emplace(item.DestinationFolder(), item.SharedDestinationFolder());
    }
    // The job is done with its group, once the group is on the device.
    QueueForFlush(run, job);
}

StepResult CarryOutOnRunThread(RunState& run, JobState& job, const JobItem& item) {
    OpenJobFolders(run, job, item);
    // A move still waiting for its flush would otherwise delete what this job puts at its
    // source, or this job would find a source that the one-by-one order has already moved.
    if (TouchesPendingFlush(run, job)) FlushPending(run);
    job.jobBytes = MeasureSource(run, job);
    AnnounceJob(run, job, item);

    const StepResult result = Guarded(run, job, [&] {
        FindJobDrives(run, job, item);
        const StepResult prepared = PrepareJob(run, job, item);
        if (prepared != StepResult::Continue) return prepared;
        RunThreadProgress shown(run);
        job.buffer = run.buffer.get();
        job.progress = &shown;
        const StepResult transferred = TransferJob(run.transfer, job);
        job.progress = nullptr;
        job.buffer = nullptr;
        return FinishOnRunThread(run, job, item, transferred);
    });
    // A quick move or a skip may leave the source open; nothing outlives its job.
    ReleaseJobFiles(run, job);
    SettleOutcome(job, result);
    return result;
}

namespace {

StepResult RunJob(RunState& run, std::size_t index) {
    const JobItem item = run.ctx.list.Row(index);
    JobState job;
    BeginJob(job, index, item);
    if (TakeTreeMovedJob(run, job)) {
        ReleaseJob(run, job, item);
        return StepResult::Done;
    }
    const StepResult result = CarryOutOnRunThread(run, job, item);
    ReleaseJob(run, job, item);
    return result;
}

}  // namespace

void RunJobsOneByOne(RunState& run) {
    for (;; ++run.nextRow) {
        if (run.nextRow >= run.knownRows && !TakeJoinedJobs(run)) break;
        // Between jobs too: a list of renames or links never reaches a block.
        HoldWhilePaused(run);
        if (Terminating(run)) {
            run.terminated = true;
            break;
        }
        if (RunJob(run, run.nextRow) == StepResult::Terminated) break;
    }
}

}  // namespace sorvalen
