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
// Shows the copy loop's progress of a job (job.jobDoneBytes of size): on the run's thread as the
// bars, on a worker published for the run's thread.
void ShowJobProgress(RunState& run, JobState& job, std::int64_t size);
// The live labels of a job on the run's thread, when they are due (at tick now, a reading the
// caller has just taken).
void ShowLiveLabelsWhenDue(RunState& run, const JobState& job);
void ShowLiveLabelsWhenDue(RunState& run, const JobState& job, std::uint32_t now);

}  // namespace sorvalen
