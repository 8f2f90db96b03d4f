// The last step of a job's copy: its verified temporary copy (a file or a link) put under the
// destination name, and the quick move's rename into place.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Puts the job's verified copy in place: over the existing destination that the decision let it
// replace, otherwise never replacing anything. On any thread. NameTaken when a file turned out to
// be under the name (one that came after the checks, or after the listing that said the name was
// free): the copy stays as it is, for SettleTakenName on the run's thread.
StepResult CommitCopy(TransferRun& run, JobState& job);
// On the run's thread, in list order (every earlier job released, as one by one), for a job whose
// commit found its name taken: the existing-destination decision as the checks make it (which
// may ask), then the commit again. A copy kept beside existing files takes the next free numbered
// name instead, never replacing anything. Continue once the copy has its name, else the job's end.
StepResult SettleTakenName(RunState& run, JobState& job, const JobItem& item);
// Renames the source of a quick move to the job's destination name: over an existing destination
// that passed the decision, otherwise never replacing anything; a copy kept beside existing files
// takes the next free numbered name where its own was taken meanwhile. 0 or the negative errno.
int MoveIntoPlace(RunState& run, JobState& job);

}  // namespace sorvalen
