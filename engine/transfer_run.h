// What a job's transfer may use on any thread: the run's own, or a worker's. A worker is given
// this and its job, and nothing else of the run.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "engine/job_state.h"
#include "engine/options.h"
#include "engine/reasons.h"
#include "engine/run_steering.h"
#include "platform/clock.h"
#include "platform/copy_method.h"
#include "platform/filesystem.h"

namespace sorvalen {

// Each member is fixed while jobs go, or safe to use from several threads at once, as it says.
struct TransferRun {
    FileSystem& fs;             // calls only: it keeps no state between them
    const RunOptions& options;  // fixed for the run
    Clock& clock;               // the run's clock without its pauses; reads take no lock
    RunSteering* steering;      // Stop and Pause, safe from any thread; nullptr without them
    const std::atomic<bool>& terminating;  // set once the program is closing
    // Per pair of (source, destination) devices: whether a clone is still worth trying and how
    // blocks are moved, learnt from the first files of the pair; guarded by its own mutex.
    CopyMethods copyMethods;
    std::size_t bufferSize = 0;  // the block size; set when the run is prepared, before any job
    // 2 when each copy is read back (verify), else 1: what a byte of a file costs on the bars.
    // Set with the block size.
    int passes = 1;
};

// True once the program is closing: the run is cut off, nothing is completed or reported.
inline bool Closing(const TransferRun& run) {
    return run.terminating.load(std::memory_order_relaxed);
}
// True once the user stopped the run: it ends as a run ends, early.
inline bool StopRequested(const TransferRun& run) {
    return run.steering != nullptr && run.steering->StopRequested();
}
// True once the copying is to end after the current block: the program is closing or the user
// stopped the run.
inline bool Terminating(const TransferRun& run) {
    return Closing(run) || StopRequested(run);
}
// Holds the calling thread while the user has the run paused (between blocks and between jobs);
// Stop and closing end the wait.
inline void HoldWhilePaused(const TransferRun& run) {
    if (run.steering != nullptr) run.steering->WaitWhilePaused(run.terminating);
}

// True while the user asks to give up the job of this row (it ends at its next block).
inline bool SkipAsked(const TransferRun& run, const JobState& job) {
    return run.steering != nullptr && run.steering->SkipAsked(job.index);
}
// Takes that request: true once, for the job that then ends as skipped by the user.
inline bool TakeSkip(const TransferRun& run, const JobState& job) {
    return run.steering != nullptr && run.steering->TakeSkip(job.index);
}
// HoldWhilePaused for a job's blocks: its wait also ends when the user gives the job up.
inline void HoldJobWhilePaused(const TransferRun& run, const JobState& job) {
    if (run.steering != nullptr) run.steering->WaitWhilePaused(run.terminating, job.index);
}

// The bytes the next step of a job's copy loop moves, once the run's transfers keep to the
// speed limit: want, cut to one step at the limit; left is the rest of the file, the most the
// step is charged. 0 when the wait ended for Stop, Skip or closing.
inline std::size_t PaceStep(TransferRun& run, const JobState& job, std::size_t want,
                            std::int64_t left) {
    if (run.steering == nullptr) return want;
    RateLimit& limit = run.steering->SpeedLimit();
    if (limit.Rate() == 0) return want;
    const std::size_t step = limit.StepFor(want);
    const auto taken = static_cast<std::int64_t>(step);
    const bool paid = limit.Take(left > 0 ? std::min(taken, left) : taken,
                                 [&] { return Terminating(run) || SkipAsked(run, job); });
    return paid ? step : 0;
}

// Closes whatever the job holds open and removes its temporary copy, silently.
void ReleaseJobFiles(FileSystem& fs, JobState& job);
// Gives a job up: closes its files, removes its temporary copy and keeps why for its release.
// Returns StepResult::Skipped.
StepResult SkipJob(TransferRun& run, JobState& job, SkipReason reason, SkipCause cause = {});

// Shows the copy loop's progress of a job (job.jobDoneBytes of size) where it is carried out,
// and holds it there while the run is paused.
inline void ShowJobProgress(TransferRun& run, JobState& job, std::int64_t size) {
    // What a continued partial copy keeps is not written: the bars count only the rest.
    job.progress->Show(job, size - job.resumedBytes * run.passes);
    // Every block loop passes here after each block: a pause holds the copy between two blocks.
    HoldJobWhilePaused(run, job);
}

}  // namespace sorvalen
