// "On errors: ask": a failed job is not given up at once; the user may have it carried out
// again, or skip it, or skip every later job failing for the same reason.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// On the run's thread, as the failed job is released in list order: asks the front end while
// the job stays skipped, and carries it out again for each Retry. Nothing without the option.
void AskWhileSkipped(RunState& run, JobState& job, const JobItem& item);

}  // namespace sorvalen
