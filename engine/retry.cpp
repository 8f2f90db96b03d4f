#include "engine/retry.h"

#include "engine/checks.h"
#include "engine/flush.h"
#include "engine/jobs.h"
#include "engine/progress.h"

namespace sorvalen {

namespace {

// Reasons that are the user's own choice, not a fault: nothing to retry.
bool Asks(const RunState& run, SkipReason reason) {
    if (!run.ctx.options.askOnError) return false;
    if (reason == SkipReason::SkippedByUser || reason == SkipReason::DestinationExists) {
        return false;
    }
    return run.skipUnasked.count(reason) == 0;
}

// The job from its start, on the run's thread: every job before it has been released, so the
// parallel run's hooks that finish earlier jobs have nothing to wait for (and must not release
// this one, which is being released).
void RunAgain(RunState& run, JobState& job, const JobItem& item) {
    const std::size_t index = job.index;
    job = JobState{};
    BeginJob(job, index, item);
    OpenJobFolders(run, job, item);
    if (TouchesPendingFlush(run, job)) FlushPending(run);
    job.jobBytes = MeasureSource(run, job);
    AnnounceJob(run, job, item);
    auto finishEarlier = std::move(run.finishEarlierJobs);
    auto finishOnName = std::move(run.finishJobsOnName);
    run.finishEarlierJobs = nullptr;
    run.finishJobsOnName = nullptr;
    const StepResult result = Guarded(run, job, [&] {
        job.sourceDrive = run.ctx.drives.DrivePart(job.sourcePath);
        job.destinationDrive = run.ctx.drives.DrivePart(job.destinationPath);
        const StepResult prepared = PrepareJob(run, job, item);
        if (prepared != StepResult::Continue) return prepared;
        RunThreadProgress shown(run);
        job.buffer = run.buffer.get();
        job.progress = &shown;
        const StepResult transferred = TransferJob(run.transfer, job);
        job.progress = nullptr;
        return FinishOnRunThread(run, job, item, transferred);
    });
    run.finishEarlierJobs = std::move(finishEarlier);
    run.finishJobsOnName = std::move(finishOnName);
    job.buffer = nullptr;
    ReleaseJobFiles(run, job);
    SettleOutcome(job, result);
}

}  // namespace

void AskWhileSkipped(RunState& run, JobState& job, const JobItem& item) {
    while (job.outcome == JobOutcome::Skipped && Asks(run, job.skipReason) && !Terminating(run)) {
        const SkipChoice choice = run.ctx.prompts.ResolveSkip(
            {job.index, job.sourcePath, job.destinationPath, job.skipReason, job.skipCause});
        if (choice == SkipChoice::SkipAllOfReason) run.skipUnasked.insert(job.skipReason);
        if (choice != SkipChoice::Retry || Terminating(run)) return;
        // A skip asked for the failed job before the question is not one for its new attempt.
        TakeSkip(run, job);
        RunAgain(run, job, item);
    }
}

}  // namespace sorvalen
