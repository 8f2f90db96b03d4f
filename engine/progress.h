// The two bars and the live speed and remaining time, during the copy loop.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// The live speed and remaining-time labels, with runDone bytes done.
void UpdateLiveLabels(RunState& run, std::int64_t runDone);
// True when the live labels are due again (at tick now of the run's clock).
bool LiveLabelsDue(RunState& run);
bool LiveLabelsDue(const RunState& run, std::uint32_t now);
// Sets the bars' percentages when they changed: the job at position of size, the run at runDone
// bytes.
void UpdateBars(RunState& run, std::int64_t position, std::int64_t size, std::int64_t runDone);
// The bytes of a job that continues a partial copy leave the run's total, which counts only what
// is left to write, and the run says where it continues (once per job).
void CountResumed(RunState& run, const JobState& job, std::int64_t resumedAt);
// Puts them back for a job that did not end copied (its release, or its retry, counts it whole).
void UncountResumed(RunState& run, JobState& job);
// The progress of a job carried out on the run's thread itself: the bars and the live labels,
// at once.
class RunThreadProgress final : public TransferProgress {
  public:
    explicit RunThreadProgress(RunState& run) : run_(run) {}
    void Show(const JobState& job, std::int64_t size) override;
    void LiveLabelsWhenDue(const JobState& job, std::optional<std::uint32_t> now) override;
    void Verifying() override;
    void Resumed(const JobState& job) override;

  private:
    RunState& run_;
};

}  // namespace sorvalen
