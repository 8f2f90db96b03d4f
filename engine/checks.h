// The checks before a job's transfer, in their order: same folder, network collision, source
// folder, destination folder, source file, what the destination can hold, existing destination
// (existing_destination.h).
#pragma once

#include <string>

#include "engine/run_state.h"

namespace sorvalen {

// Holds the job's two folders as the list added them (or says why not).
void OpenJobFolders(RunState& run, JobState& job, const JobItem& item);
// The drives (mount points) of the job's source and destination paths.
void FindJobDrives(RunState& run, JobState& job, const JobItem& item);
// The checks of one job; Continue when it may go on, else the skip.
StepResult RunChecks(RunState& run, JobState& job, const JobItem& item);
// The name of the marker file by which the network collision test tells one place from two.
inline constexpr const char* kCollisionMarkerName = "ZOWK.TMP";
// The network collision test of a job's held source and destination folders.
Collision CollisionTest(FileSystem& fs, int sourceFolderFd, int destinationFolderFd);

}  // namespace sorvalen
