// The transfer of one job: the copy written under a temporary name, verified and renamed into
// place.
#pragma once

#include "engine/transfer_run.h"

namespace sorvalen {

// Opens the source, creates the temporary copy and moves every block.
StepResult Transfer(TransferRun& run, JobState& job);
// Checks the copy against the source (the held source unchanged, the sizes equal), gives it the
// source's metadata, then puts it in place under the destination name (commit.h): Continue,
// NameTaken for the run's thread to settle, or the job's end.
StepResult VerifyAndCommit(TransferRun& run, JobState& job);

}  // namespace sorvalen
