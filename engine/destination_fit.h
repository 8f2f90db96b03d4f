// The step that fits a job to the file system of its destination before anything is written:
// a file larger than it can hold is skipped, a name it refuses is replaced by a fitting one
// (or the job skipped, with exact names), and where letter case folds, the later of two jobs
// whose names fold to one name never replaces what the earlier one wrote.
#pragma once

#include "engine/run_state.h"

namespace sorvalen {

// Continue, or the skip. Sets what the job needs to know of its destination (a flush per copy,
// the step of its times) on the way. On the run's thread; the folders are held.
StepResult FitToDestination(RunState& run, JobState& job);

// Whether the destination's modification time counts as the source's, or as newer: equal
// within step nanoseconds, as file systems that keep coarser times (FAT: 2 s) round them.
bool SameModifyTime(const timespec& destination, const timespec& source, std::int64_t step);
bool NotOlderThan(const timespec& destination, const timespec& source, std::int64_t step);
// The step a destination's own time shows where its file system's is not known: whole seconds
// where it has no fraction, and so on down to one nanosecond.
std::int64_t StepShownBy(const timespec& time);

}  // namespace sorvalen
