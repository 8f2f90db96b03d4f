// The checks before a job's transfer, in their order: same folder, network collision, source
// folder, destination folder, source file, existing destination.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Holds the job's two folders as the list added them (or says why not).
void OpenJobFolders(RunState& run, JobState& job, const JobItem& item);
// The checks of one job; Continue when it may go on, else the skip.
StepResult RunChecks(RunState& run, JobState& job, const JobItem& item);

// What the network collision test found out about a job's two folders.
enum class Collision {
    Distinct,   // two places (or the marker could not be written: the folder checks report it)
    Same,       // one place under two names
    Undecided,  // a file of the user's named like the marker kept the test from being made
};
// The network collision test of a job's held source and destination folders.
Collision CollisionTest(FileSystem& fs, int sourceFolderFd, int destinationFolderFd);

}  // namespace sorvalen
