// A moved tree as one rename: where every file of a tree added for a move is a job of this run,
// the tree holds nothing else, and its destination nothing but the empty folders its addition
// made, on the same file system, the tree's root takes the destination root's place at once.
// Its jobs are then released in list order as the renames they would each have been.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/run_state.h"

namespace sorvalen {

// Before the destination folders are made: renames each tree that may go whole, and books its
// rows in run.treeMoved. Where anything does not fit, the tree goes file by file as ever.
void MoveWholeTrees(RunState& run);
// For a row of a tree moved whole: fills the job as its own rename would have (its bytes, the
// file under its destination name, the folder for its flush) and returns true; false for any
// other row.
bool TakeTreeMovedJob(RunState& run, JobState& job);
// After a run that stopped early, from run.nextRow on: the rows of trees moved whole are done
// all the same (their files are in their new places), so they are released; the others stay.
void ReleaseTreeMovedRest(RunState& run);

}  // namespace sorvalen
