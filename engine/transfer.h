// The transfer of one job: the copy written under a temporary name, verified and renamed into
// place.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Opens the source, creates the temporary copy and moves every block.
StepResult Transfer(RunState& run, JobState& job, const JobItem& item);
// Checks the copy against the source (the held source unchanged, the sizes equal), gives it the
// source's metadata, then puts it in place under the destination name.
StepResult VerifyAndCommit(RunState& run, JobState& job, const JobItem& item);
// Puts the verified temporary copy (a file or a link) in place under the destination name, under
// the overwrite rules for a file that appeared there meanwhile; with the job's row (item), a
// file found under a name that was not looked at goes through the existing-destination step.
StepResult CommitCopy(RunState& run, JobState& job, const JobItem* item = nullptr);

}  // namespace sorvalen
