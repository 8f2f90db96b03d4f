// The checks before a job's transfer, in their order: same folder, network collision, source
// folder, destination folder, source file, existing destination.
#pragma once

#include <string>

#include "engine/run_state.h"

namespace sorvalen {

// Holds the job's two folders as the list added them (or says why not).
void OpenJobFolders(RunState& run, JobState& job, const JobItem& item);
// The checks of one job; Continue when it may go on, else the skip.
StepResult RunChecks(RunState& run, JobState& job, const JobItem& item);
// The existing-destination check of a job whose destination name was known to be free when it
// was checked, for a file its rename into place found there after all: the job then goes on (to
// replace it, or beside it under a numbered name), is skipped, or is done (an identical file), as
// if the check had found the file.
StepResult LookAtDestinationAfterAll(RunState& run, JobState& job, const JobItem& item);

// Gives the job the destination name, and the path the user reads, of name.
void RenameDestination(JobState& job, const std::string& name);

// The most numbered names tried for a copy that keeps an existing destination: "name (2).ext"
// up to this number.
constexpr int kMaxKeptCopies = 9999;
// "name (number).ext": the number before the last dot, unless that dot begins the name.
std::string NumberedName(const std::string& name, int number);
// The first free one of "name (2).ext", (3), ... in a held folder, looked at without following a
// link: 0 and *free, or the negative errno of a look that failed (-EEXIST when none is free).
int FindFreeNumberedName(FileSystem& fs, int folderFd, const std::string& name, std::string* free);

// The first free numbered name of the job's base name (a copy kept beside an existing file, or
// one whose numbered name was taken after it was chosen): the job takes it (destinationName and
// destinationPath). 0, or the -errno of a look that failed (-EEXIST when none is free).
int TakeNextFreeName(RunState& run, JobState& job);
// Renames fromName in the held folder fromFolder to the job's destination name: over an existing
// destination that passed the overwrite step, otherwise never replacing anything, and for a kept
// copy whose name was taken meanwhile under the next free one. 0 or the negative errno.
int RenameIntoPlace(RunState& run, JobState& job, int fromFolder, const std::string& fromName);

// Links a copy without a name under a free hidden name of the destination folder (job.tempName),
// as a replacing rename needs; 0 or -errno. Nothing to do for a named copy.
int NameUnnamedCopy(RunState& run, JobState& job);

// The name of the marker file by which the network collision test tells one place from two.
inline constexpr const char* kCollisionMarkerName = "ZOWK.TMP";
// The network collision test of a job's held source and destination folders.
Collision CollisionTest(FileSystem& fs, int sourceFolderFd, int destinationFolderFd);

}  // namespace sorvalen
