// Continuing a large file's copy that a run cut off left: the partial copy under its hidden name
// is found, checked against its record and continued after its last good part; it is removed
// when the copy starts over, and when its row leaves the list without it.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/transfer_run.h"
#include "joblist/job_list.h"

namespace sorvalen {

// True when the job's copy is written as a partial copy: the run resumes, the source is large
// enough, and the destination folder's file system takes named copies with locks.
bool WritesPartialCopy(const TransferRun& run, const JobState& job);
// Makes the job's temporary copy its partial copy: the one a run cut off left (open and locked),
// or a new one under its name. False when the job is to have the usual temporary copy instead
// (another run holds the name, or it cannot be made).
bool OpenPartialCopy(TransferRun& run, JobState& job);
// Where the copy begins: after the parts of the partial copy that the device still holds as its
// record says (read back from the device), with both files positioned there and
// job.resumedBytes set; from the start, with the partial copy emptied and its record removed,
// when the record does not fit the source or the first part differs. Continue, or the job's end.
StepResult ContinuePartialCopy(TransferRun& run, JobState& job);
// After a block of the copy loop: the parts finished meanwhile are flushed and recorded. False on
// a failed flush, with *fault.
bool RecordPartialProgress(TransferRun& run, JobState& job, SkipCause* fault);
// Before the copy's metadata: the record's attribute goes, so that the copy never carries it.
void DropRecordAttribute(FileSystem& fs, JobState& job);
// Once the copy has its name: its record file goes too.
void FinishPartialCopy(FileSystem& fs, JobState& job);
// For a job that ends without its copy: the partial copy is closed and kept for the next run
// where the job may still be continued (partial.keep), or its record is removed (the copy itself
// goes with the temporary copy).
void ReleasePartialCopy(FileSystem& fs, JobState& job);
// True when a job skipped for this reason keeps its partial copy for its row, which stays in the
// list (a failing device, a dropped share, a file given up for now); false where the partial
// copy is known not to be the source's bytes, or the user's rules keep the destination.
bool KeepsPartialCopy(SkipReason reason);

// For a job done by other means than its partial copy (an identical destination, a quick move, a
// copy made while another run held the partial copy's name): a partial copy for its destination
// that an earlier run left of this source is no work of any row any more, and goes.
void RemoveUnusedPartialCopy(FileSystem& fs, const RunOptions& options, const JobState& job);

// Removes the partial copies of the rows given (indexes into list) in their destination folders:
// their rows leave the list without being done. The front ends call it for rows removed or
// cleared; a partial copy that a live run holds is left alone.
void RemovePartialCopies(FileSystem& fs, const JobList& list, const std::vector<std::size_t>& rows);

}  // namespace sorvalen
