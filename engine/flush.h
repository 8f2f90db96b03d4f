// A job's copy is done only once its data and its name are on the device: jobs wait in groups
// per destination file system, one flush puts a group there, and only then are its copies done
// and its moved sources deleted.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Puts a job whose copy is verified and in place into the group of its destination file system
// (a group of another file system, or a full one, goes to its flush first, on the flusher's
// thread, while the copying goes on), and books the groups whose flush has ended.
void QueueForFlush(RunState& run, JobState& job);
// True when the job's source or destination is the source of a waiting job, or another name of
// a waiting moved source with several names: the group must be finished before the job starts.
bool TouchesPendingFlush(RunState& run, const JobState& job);
// Flushes the waiting groups and waits for them, then marks their copies done and deletes their
// moved sources; a failed flush skips every job of its group, nothing done.
void FlushPending(RunState& run);

}  // namespace sorvalen
