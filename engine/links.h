// Symbolic links copied as links, and sources with several names copied once and linked after.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Copies a symbolic link as a link: the same target text under a temporary name, its times,
// then the rename into place.
StepResult CopyLink(RunState& run, JobState& job, const JobItem& item);
// A source with several names whose first copy this run made on the same file system becomes
// one more name of that copy; Continue when the job has to be copied instead.
StepResult LinkToFirstCopy(RunState& run, JobState& job, const JobItem& item);
// Remembers a finished copy of a source with several names for the later jobs of that file.
void RememberFirstCopy(RunState& run, const JobState& job);

}  // namespace sorvalen
