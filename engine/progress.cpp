// The two bars and the live figures during the copy loop.
#include "engine/run_state.h"
#include "presentation/ratio.h"

namespace sorvalen {

void UpdateBars(RunState& run, std::int64_t position, std::int64_t size) {
    const int current = static_cast<int>(Clamp64(ScaledRatio(position, size, 100), 0, 100));
    const int all =
        static_cast<int>(Clamp64(ScaledRatio(run.doneBytes, run.totalBytes, 100), 0, 100));
    if (current == run.currentPercent && all == run.allPercent) return;
    run.currentPercent = current;
    run.allPercent = all;
    run.ctx.events.ProgressChanged({size, position, current, run.totalBytes, run.doneBytes, all});
}

void UpdateLiveLabels(RunState& run) {
    Clock& clock = run.ctx.clock;
    run.ctx.events.LiveFiguresChanged(
        {run.totalBytes, run.doneBytes, clock.TickCount() - run.runStartTick});
    run.nextUpdateTick = clock.TickCount() + 1000;
}

}  // namespace sorvalen
