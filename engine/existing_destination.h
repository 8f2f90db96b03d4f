// What happens to a file that is already under a job's destination name: one decision, made on
// the run's thread by the checks before the copy, and again by the commit when the name turns
// out taken after all. The same rules in the same order: the same file as the source, identical,
// written by this run, the conflict rule, the write bit; and one way to a free numbered name.
#pragma once

#include <string>

#include "engine/run_state.h"

namespace sorvalen {

// The decision for destination, the file under the job's destination name (looked at without
// following a link): Continue to copy (over it, when job.destinationExists, or beside it under
// the numbered name the job then has, when job.keepBoth), Done when it is left as it is (an
// identical file, or one the user's rules keep), or the skip. A folder there is taken as it is
// by the checks (the copy refuses it) and skipped at the commit.
StepResult DecideOnExistingDestination(RunState& run, JobState& job, const JobItem& item,
                                       const FileStat& destination);
// The decision for whatever is under the job's destination name now, for a commit that found it
// taken; Continue also when the name is free again (the commit tries once more).
StepResult DecideOnTakenName(RunState& run, JobState& job, const JobItem& item);

// True when the job's destination name need not be looked at before its copy: a regular file
// copied (not renamed, not linked) into a folder whose names say it is free. The commit never
// replaces, so a file that is there after all is found then, and decided on as here.
bool DestinationKnownFree(RunState& run, JobState& job);

// Gives the job the destination name, and the path the user reads, of name.
void RenameDestination(JobState& job, const std::string& name);

// The most numbered names tried for a copy that keeps an existing destination: "name (2).ext"
// up to this number.
constexpr int kMaxKeptCopies = 9999;
// "name (number).ext": the number before the last dot, unless that dot begins the name; before
// ".tar" where a compression's extension follows it ("photo (2).tar.gz").
std::string NumberedName(const std::string& name, int number);
// The first free one of "name (2).ext", (3), ... in a held folder, looked at without following a
// link: 0 and *free, or the negative errno of a look that failed (-EEXIST when none is free).
int FindFreeNumberedName(FileSystem& fs, int folderFd, const std::string& name, std::string* free);
// The first free numbered name of the job's base name (a copy kept beside an existing file, or
// one whose numbered name was taken after it was chosen): the job takes it (destinationName and
// destinationPath). 0, or the -errno of a look that failed (-EEXIST when none is free).
int TakeNextFreeName(RunState& run, JobState& job);

}  // namespace sorvalen
