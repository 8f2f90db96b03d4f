// One job from its start to its release: what the run's thread does in list order, and the
// transfer that may run on a worker in between.
#pragma once

#include <cstddef>

#include "engine/run_state.h"

namespace sorvalen {

// Fills in the job of row index from its list row: paths and operation.
void BeginJob(JobState& job, std::size_t index, const JobItem& item);
// When a job's source is opened and locked for its transfer.
enum class SourceOpen {
    Now,         // at once, on the run's thread
    ByTransfer,  // by the transfer, wherever it runs (several jobs at once)
};
// Looks at the source without following a link and, for a regular file, opens and locks it for
// the transfer (now, or by the transfer); sets job.source and returns the job's bytes (0 when it
// cannot be opened now).
std::int64_t MeasureSource(RunState& run, JobState& job, SourceOpen open = SourceOpen::Now);
// Sends the job's JobStarted event, once.
void AnnounceJob(RunState& run, JobState& job, const JobItem& item);
// The steps before a transfer, on the run's thread: the checks, a quick move, a link copied as a
// link, a new name of an earlier copy. Continue when the job's bytes must still be transferred;
// any failure is a skip.
StepResult PrepareJob(RunState& run, JobState& job, const JobItem& item);
// The transfer, its verification and the commit, on any thread: touches only the job and the
// run's transfer part. Done, NameTaken (settled by FinishOnRunThread), or the job's end.
StepResult TransferJob(TransferRun& run, JobState& job);
// A begun job carried out whole on the run's thread, up to its release: its folders held, its
// source measured, prepared, transferred and settled; the job's end.
StepResult CarryOutOnRunThread(RunState& run, JobState& job, const JobItem& item);
// On the run's thread, what a transfer left to it: a commit that found its name taken is settled
// (commit.h); Done once the copy has its name. Any other result is returned as it is.
StepResult FinishOnRunThread(RunState& run, JobState& job, const JobItem& item, StepResult result);
// Tells the front end how the job ended, in list order, and books it: the totals, the done row,
// the statistics, a move's source deletion, a first copy of a file with several names.
void ReleaseJob(RunState& run, JobState& job, const JobItem& item);

// How many transfers the run may have under way at once: the number asked for; otherwise as many
// as the devices of the list take together (engine/device_groups.h: one at a time on a disk that
// spins or a removable one, about the cores the process may use on others, at most a handful,
// two onto btrfs, more for verified copies and many in a network run), each job taking a place on
// the device it reads and on the one it writes.
int ChooseWorkers(RunState& run);
// Runs one step of a job and returns its result; any failure that no check names (an exception)
// skips this job alone.
template <typename Run, typename Step>
StepResult Guarded(Run& run, JobState& job, Step step) {
    try {
        return step();
    } catch (...) {
        try {
            return SkipJob(run, job, SkipReason::Unexpected);
        } catch (...) {
            return StepResult::Skipped;
        }
    }
}

// Takes in the rows appended to the list since the run last looked (the user added jobs while it
// went): their folders are made, their bytes join the bars, and a network folder among them
// makes the rest of the run a network run (each pair of folders gets its collision test). False
// when none came.
bool TakeJoinedJobs(RunState& run);

// Carries out the jobs one by one on the run's thread, from run.nextRow to the end of the list,
// the rows appended meanwhile included.
void RunJobsOneByOne(RunState& run);
// Carries out the jobs with up to run.workers transfers at once on worker threads, keeping
// everything the front end sees, and every result, as the one-by-one order gives it; from
// run.nextRow to the end of the list, as above.
void RunJobsInParallel(RunState& run);

}  // namespace sorvalen
