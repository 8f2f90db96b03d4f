/*
 * Hands a transfer's byte counts to another thread through atomics, and turns a job's last step
 * result into its outcome.
 */
#include "engine/job_state.h"

namespace sorvalen {

void JobProgress::Show(const JobState& job, std::int64_t shownSize) {
    size.store(shownSize, std::memory_order_relaxed);
    position.store(job.jobDoneBytes, std::memory_order_relaxed);
    // Stored last, with release order: an acquire load that reads true also sees the size and
    // position above.
    shown.store(true, std::memory_order_release);
}

void JobProgress::Resumed(const JobState& job) {
    resumedAt.store(job.resumedBytes, std::memory_order_release);
}

void SettleOutcome(JobState& job, StepResult result) {
    if (result == StepResult::Terminated) {
        job.outcome = JobOutcome::Terminated;
    } else if (result == StepResult::Skipped) {
        job.outcome = JobOutcome::Skipped;
    } else if (job.outcome == JobOutcome::Undecided) {
        // An outcome set earlier, such as QuickMoved, stays.
        job.outcome = JobOutcome::Copied;
    }
}

}  // namespace sorvalen
