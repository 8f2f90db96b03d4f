// The two bars and the live labels during the copy loop.
#include "engine/run_state.h"
#include "presentation/ratio.h"

namespace sorvalen {

void UpdateBars(RunState& run, std::int64_t position, std::int64_t size) {
    RunView& view = run.ctx.view;
    const int current = static_cast<int>(Clamp64(ScaledRatio(position, size, 100), 0, 100));
    if (current != run.currentPercent) {
        run.currentPercent = current;
        view.SetProgressCurrent(current);
        view.PumpMessages();
    }
    const int all =
        static_cast<int>(Clamp64(ScaledRatio(run.doneBytes, run.totalBytes, 100), 0, 100));
    if (all != run.allPercent) {
        run.allPercent = all;
        view.SetProgressAll(all);
        view.PumpMessages();
    }
}

void UpdateLiveLabels(RunState& run) {
    RunView& view = run.ctx.view;
    Clock& clock = run.ctx.clock;
    view.SetSpeedText(SpeedLabel(run.doneBytes, clock.TickCount() - run.runStartTick));
    view.SetRemainingTimeText(
        RemainingTimeLabel(run.totalBytes, run.doneBytes, clock.TickCount() - run.runStartTick));
    view.PumpMessages();
    run.nextUpdateTick = clock.TickCount() + 1000;
}

}  // namespace sorvalen
