#include "engine/retry.h"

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
    UncountResumed(run, job);
    job = JobState{};
    BeginJob(job, index, item);
    auto finishEarlier = std::move(run.finishEarlierJobs);
    auto finishOnName = std::move(run.finishJobsOnName);
    run.finishEarlierJobs = nullptr;
    run.finishJobsOnName = nullptr;
    CarryOutOnRunThread(run, job, item);
    run.finishEarlierJobs = std::move(finishEarlier);
    run.finishJobsOnName = std::move(finishOnName);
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
