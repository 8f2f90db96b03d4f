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

void RunThreadProgress::Show(const JobState& job, std::int64_t size) {
    UpdateBars(run_, job.jobDoneBytes, size, run_.doneBytes + job.jobDoneBytes);
}

void RunThreadProgress::LiveLabelsWhenDue(const JobState& job, std::optional<std::uint32_t> now) {
    if (now ? LiveLabelsDue(run_, *now) : LiveLabelsDue(run_)) {
        UpdateLiveLabels(run_, run_.doneBytes + job.jobDoneBytes);
    }
}

void RunThreadProgress::Verifying() {
    run_.ctx.events.PhaseChanged(RunPhase::Verifying);
}

}  // namespace sorvalen
