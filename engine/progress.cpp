// The two bars and the live figures during the copy loop.
#include "engine/progress.h"
#include "presentation/ratio.h"

#include <algorithm>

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

namespace {

// Under a speed limit the rest takes at least its bytes at the limit (the read-back of a
// verified copy is not limited): a limit set or lowered shows at once.
std::int64_t FollowLimit(const RunState& run, std::int64_t remainingMs, std::int64_t runDone) {
    if (run.ctx.steering == nullptr) return remainingMs;
    const std::int64_t rate = run.ctx.steering->SpeedLimit().Rate();
    const std::int64_t left = (run.totalBytes - runDone) / std::max(run.transfer.passes, 1);
    if (rate <= 0 || left <= 0) return remainingMs;
    return std::max(remainingMs, static_cast<std::int64_t>(static_cast<long double>(left) * 1000 /
                                                           static_cast<long double>(rate)));
}

}  // namespace

void UpdateLiveLabels(RunState& run, std::int64_t runDone) {
    Clock& clock = run.ctx.clock;
    const std::uint32_t now = clock.TickCount();
    // The model learns from the jobs' time only, not from making the folders before them.
    run.remaining.Observe(run.releasedJobs, runDone,
                          static_cast<std::uint32_t>(now - run.transferStartTick));
    run.remaining.ObserveLoops(run.loopMs, run.loopBytes, run.workers);
    const std::int64_t remainingMs = FollowLimit(
        run,
        run.remaining.RemainingMs(static_cast<std::int64_t>(run.ctx.list.Count()), run.totalBytes),
        runDone);
    run.ctx.events.LiveFiguresChanged(
        {run.totalBytes, runDone, now - run.runStartTick, remainingMs});
    run.nextUpdateTick = clock.TickCount() + 1000;
}

void CountResumed(RunState& run, const JobState& job, std::int64_t resumedAt) {
    run.totalBytes -= resumedAt * run.transfer.passes;
    run.ctx.events.JobResumed({job.index, job.sourcePath, resumedAt});
}

void UncountResumed(RunState& run, JobState& job) {
    run.totalBytes += job.resumedBytes * run.transfer.passes;
    job.resumedBytes = 0;
}

void RunThreadProgress::Resumed(const JobState& job) {
    CountResumed(run_, job, job.resumedBytes);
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
