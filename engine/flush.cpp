#include "engine/flush.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace sorvalen {

namespace {

// Groups whose flush may be under way at once: the copying goes on during one, and the next fills
// meanwhile; a third waits for the oldest, so that what is written but not yet on the device
// stays bounded.
constexpr std::size_t kGroupsUnderWay = 2;

// A waiting job that cannot be done: its bytes counted as done when it was released.
void SkipPending(RunState& run, const PendingFlush::Move& move, SkipReason reason,
                 const SkipCause& cause = {}) {
    run.totalBytes += move.resumedBytes * run.transfer.passes;
    ReportSkip(run, move.index, run.ctx.list.Row(move.index).SourcePath(), move.jobBytes,
               move.jobDoneBytes, reason, cause);
}

// Marks the flushed jobs done, in the order they were released, or skips them.
void BookFlushed(RunState& run, const std::vector<PendingFlush::Result>& results) {
    for (const PendingFlush::Result& result : results) {
        try {
            if (result.Done()) {
                if (result.move.digest) {
                    run.ctx.events.CopyHashed(
                        {result.move.index, result.move.destinationPath, *result.move.digest});
                }
                MarkJobDone(run, result.move.index, result.move.jobBytes, result.move.leftAlone);
            } else if (result.flushFailed) {
                // The copy may not be on the device: a write error, as any other.
                SkipPending(run, result.move, SkipReason::ReadWriteError, result.cause);
            } else {
                SkipPending(run, result.move, SkipReason::SourceNotDeleted, result.cause);
            }
        } catch (...) {
            SkipPending(run, result.move, SkipReason::Unexpected);
        }
    }
}

// Hands the filling group to the flusher, and books the groups whose flush has ended; waits for
// the oldest where too many are under way.
void SubmitGroup(RunState& run) {
    if (!run.pendingFlush.Empty()) run.flusher.Submit(run.pendingFlush.Seal());
    BookFlushed(run, run.flusher.Collect(kGroupsUnderWay));
}

}  // namespace

void QueueForFlush(RunState& run, JobState& job) {
    if (run.pendingFlush.MustFlushBefore(job.destinationDevice)) SubmitGroup(run);
    PendingFlush::Move move;
    move.index = job.index;
    move.renamed = job.outcome == JobOutcome::QuickMoved || LeftAlone(job.outcome);
    if (LeftAlone(job.outcome)) move.leftAlone = job.outcome;
    move.deleteSource = job.isMove && !move.renamed;
    move.sourceName = job.name;
    move.sourceFolder = job.sourceFolder;
    move.identity = SourceIdentity::Of(job.source);
    move.links = job.source.links;
    move.jobBytes = job.jobBytes;
    move.resumedBytes = job.resumedBytes;
    move.jobDoneBytes = job.jobDoneBytes;
    move.writtenBytes = job.cloned ? 0 : job.jobDoneBytes;
    move.destinationDevice = job.destinationDevice;
    move.digest = job.digest;
    if (move.digest) move.destinationPath = job.destinationPath;
    // The pair counts from the moment its copy is finished; a rename or a new name of an
    // earlier copy transferred nothing.
    if (job.outcome == JobOutcome::Copied) {
        // A verified copy went over its bytes twice; the pair copied them once.
        run.statistics.Add(job.sourceDrive, job.destinationDrive,
                           job.jobDoneBytes / run.transfer.passes, job.jobStartTick,
                           job.jobEndTick);
    }
    const std::uint64_t sourceKey = PendingFlush::PathKey(job.sourcePath);
    if (run.pendingFlush.Add(std::move(move), job.destinationFolder, sourceKey)) {
        SubmitGroup(run);
    } else if (run.flusher.Waiting() > 0) {
        BookFlushed(run, run.flusher.Collect(SIZE_MAX));
    }
}

bool TouchesPendingFlush(RunState& run, const JobState& job) {
    if (run.pendingFlush.Empty() && run.flusher.Waiting() == 0) return false;
    const PendingFlush::JobKeys keys = PendingFlush::KeysOf(job);
    return run.pendingFlush.Touches(run.ctx.fs, job, keys) ||
           run.flusher.Touches(run.ctx.fs, job, keys);
}

void FlushPending(RunState& run) {
    if (run.pendingFlush.Empty() && run.flusher.Waiting() == 0) return;
    run.ctx.events.PhaseChanged(RunPhase::Flushing);
    BookFlushed(run, run.flusher.Collect(0));
    // This thread waits for it anyway: the last group is flushed here (a short run starts no
    // flusher at all).
    if (!run.pendingFlush.Empty()) {
        PendingFlush::Group group = run.pendingFlush.Seal();
        BookFlushed(run, PendingFlush::Flush(run.ctx.fs, group));
    }
}

}  // namespace sorvalen
