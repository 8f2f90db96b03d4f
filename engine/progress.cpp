// The two bars and the live figures during the copy loop.
#include "engine/progress.h"
#include "presentation/ratio.h"

namespace sorvalen {

void UpdateBars(RunState& run, std::int64_t position, std::int64_t size, std::int64_t runDone) {
    const int current = static_cast<int>(Clamp64(ScaledRatio(position, size, 100), 0, 100));
    const int all = static_cast<int>(Clamp64(ScaledRatio(runDone, run.totalBytes, 100), 0, 100));
    if (current == run.currentPercent && all == run.allPercent) return;
    run.currentPercent = current;
    run.allPercent = all;
    run.ctx.events.ProgressChanged({size, position, current, run.totalBytes, runDone, all});
}

bool LiveLabelsDue(RunState& run) {
    return LiveLabelsDue(run, run.ctx.clock.TickCount());
}

bool LiveLabelsDue(const RunState& run, std::uint32_t now) {
    // Signed difference: the 32-bit tick wraps every 49 days.
    return static_cast<std::int32_t>(now - run.nextUpdateTick) >= 0;
}

void UpdateLiveLabels(RunState& run, std::int64_t runDone) {
    Clock& clock = run.ctx.clock;
    const std::uint32_t now = clock.TickCount();
    // The model learns from the jobs' time only, not from making the folders before them.
    run.remaining.Observe(run.releasedJobs, runDone,
                          static_cast<std::uint32_t>(now - run.transferStartTick));
    run.remaining.ObserveLoops(run.loopMs, run.loopBytes, run.workers);
    const std::int64_t remainingMs =
        run.remaining.RemainingMs(static_cast<std::int64_t>(run.ctx.list.Count()), run.totalBytes);
    run.ctx.events.LiveFiguresChanged(
        {run.totalBytes, runDone, now - run.runStartTick, remainingMs});
    run.nextUpdateTick = clock.TickCount() + 1000;
}

void ShowJobProgress(RunState& run, JobState& job, std::int64_t size) {
    if (job.published != nullptr) {
        job.published->size.store(size, std::memory_order_relaxed);
        job.published->position.store(job.jobDoneBytes, std::memory_order_relaxed);
        job.published->shown.store(true, std::memory_order_release);
    } else {
        job.progressShown = true;
        job.progressSize = size;
        UpdateBars(run, job.jobDoneBytes, size, run.doneBytes + job.jobDoneBytes);
    }
    // Every block loop passes here after each block: a pause holds the copy between two blocks.
    HoldWhilePaused(run);
}

void ShowLiveLabelsWhenDue(RunState& run, const JobState& job) {
    // A worker's job is shown by the run's thread, which keeps the labels itself.
    if (job.published == nullptr && LiveLabelsDue(run)) {
        UpdateLiveLabels(run, run.doneBytes + job.jobDoneBytes);
    }
}

void ShowLiveLabelsWhenDue(RunState& run, const JobState& job, std::uint32_t now) {
    if (job.published == nullptr && LiveLabelsDue(run, now)) {
        UpdateLiveLabels(run, run.doneBytes + job.jobDoneBytes);
    }
}

}  // namespace sorvalen
