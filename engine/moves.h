// Moves: the rename on one drive, the deletion of a copied source after the flush of its group,
// and the clean-up of emptied source trees.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// A move on one drive by rename; an EXDEV answer returns Continue so the job is moved by
// copying instead.
StepResult QuickMove(RunState& run, JobState& job);
// Deletes the source of a move whose copy is verified and in place, after the flush of its group:
// the job waits in the group; a full group is flushed at once.
void QueueSourceDeletion(RunState& run, JobState& job);
// True when the job's source or destination is the source of a waiting move, or another name of
// a waiting source with several names: the group must be finished before the job starts.
bool TouchesPendingMoves(RunState& run, const JobState& job);
// Flushes the destination file system of the waiting moves, then deletes their sources and
// marks them done (or skips them when the flush or a deletion fails).
void FlushPendingMoves(RunState& run);
// Removes the emptied source trees of folder moves, folder by folder from the deepest up.
void DeleteEmptiedFolders(RunState& run);

}  // namespace sorvalen
