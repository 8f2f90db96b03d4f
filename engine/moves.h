// Moves: the rename on one drive and the clean-up of emptied source trees (a moved source is
// deleted after the flush of its copy: flush.h).
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// A move on one drive by rename; an EXDEV answer returns Continue so the job is moved by
// copying instead.
StepResult QuickMove(RunState& run, JobState& job);
// Removes the folders of moved trees that the moves emptied (the list's emptiable folders, each
// only while it is still the folder recorded and empty), from the deepest up.
void DeleteEmptiedFolders(RunState& run);

}  // namespace sorvalen
