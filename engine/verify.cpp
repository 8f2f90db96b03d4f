#include "engine/verify.h"

#include <fcntl.h>

#include <algorithm>

#include "engine/progress.h"

namespace sorvalen {

namespace {

// How reading part of a file into a hash ended.
struct HashRead {
    SkipCause cause;     // the failed read, when one failed
    bool cut = false;    // the program is closing
    bool ended = false;  // the file ended early: the size check tells the user
};

// Reads [from, to) of fd into hash. When counted, each block moves the bars as part of the
// job's second pass over its total of size bytes.
HashRead HashRange(TransferRun& run, JobState& job, int fd, ContentHash& hash, std::int64_t from,
                   std::int64_t to, std::int64_t size, bool counted) {
    FileSystem& fs = run.fs;
    HashRead result;
    std::int64_t offset = from;
    while (offset < to) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(run.bufferSize), to - offset));
        const ssize_t got = fs.ReadAt(fd, job.buffer, want, offset);
        if (got < 0) {
            result.cause = {"read", static_cast<int>(-got)};
            return result;
        }
        if (got == 0) {
            result.ended = true;
            return result;
        }
        hash.Update(job.buffer, static_cast<std::size_t>(got));
        offset += got;
        if (counted) {
            job.jobDoneBytes += got;
            ShowJobProgress(run, job, size * run.passes);
            job.progress->LiveLabelsWhenDue(job, std::nullopt);
        }
        if (Terminating(run) || SkipAsked(run, job)) {
            result.cut = true;
            return result;
        }
    }
    return result;
}

// The program is closing, or the user gave the job up: the unfinished copy goes.
StepResult Cut(TransferRun& run, JobState& job) {
    if (!Terminating(run) && TakeSkip(run, job)) {
        return SkipJob(run, job, SkipReason::SkippedByUser);
    }
    ReleaseJobFiles(run.fs, job);
    return StepResult::Terminated;
}

// Writes the copy's data to its device and waits for it, so that it can be read back from there.
// The writeback alone: a flush of the file's metadata (fdatasync forces the file system's
// journal, once per file) adds nothing to the read-back, and the group's flush puts it all on the
// device before the copy counts as done. Where a range's writeback is not to be had, and where
// the file system's own server holds the data (FUSE, whose each copy is flushed anyway), the
// whole flush.
}  // namespace

SkipCause PutOnDevice(FileSystem& fs, const JobState& job) {
    const int fd = job.temp.Fd();
    if (!job.syncEachCopy) {
        const int written = fs.SyncRange(
            fd, 0, 0,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (written == 0) return {};
        if (written != -EINVAL && written != -ESPIPE && written != -ENOSYS) {
            return {"sync_file_range", -written};
        }
    }
    const int synced = fs.DataSync(fd);
    if (synced != 0) return {"fdatasync", -synced};
    return {};
}

void StartContentHash(TransferRun& run, JobState& job) {
    if (!HashesCopies(run)) return;
    job.hash = std::make_unique<ContentHash>();
    if (run.options.verify) job.copyHash = std::make_unique<ContentHash>();
    job.verifiedTo = 0;
}

bool ReadBackWritten(TransferRun& run, JobState& job, std::int64_t end, std::int64_t size,
                     SkipCause* failed) {
    if (!job.copyHash || end <= job.verifiedTo) return true;
    // Written back and waited for: clean pages, which go, so the read comes from the device.
    run.fs.DropCachedPages(job.temp.Fd());
    const HashRead read = HashRange(run, job, job.temp.Fd(), *job.copyHash, job.verifiedTo, end,
                                    size, /*counted=*/true);
    if (read.cause.operation != nullptr) {
        *failed = read.cause;
        return false;
    }
    if (read.cut) return false;
    // A copy shorter than what was written is left to the end of the job, which reads it again.
    if (read.ended) {
        job.copyHash->Reset();
        job.verifiedTo = 0;
        return true;
    }
    job.verifiedTo = end;
    return true;
}

StepResult CheckContent(TransferRun& run, JobState& job) {
    if (!job.hash) return StepResult::Continue;
    FileSystem& fs = run.fs;
    const std::int64_t size = job.source.size;
    Hash128 sourceHash = job.hash->Digest();
    if (job.sourceUnread) {
        // A clone never passed its bytes through here: the source is read now, not counted on the
        // bars, which the clone has already filled for the copy.
        ContentHash read;
        const HashRead got =
            HashRange(run, job, job.sourceFd, read, 0, size, size, /*counted=*/false);
        if (got.cut) return Cut(run, job);
        if (got.ended) return StepResult::Continue;
        if (got.cause.operation) return SkipJob(run, job, SkipReason::ReadWriteError, got.cause);
        sourceHash = read.Digest();
    }
    if (!job.copyHash) {
        job.digest = sourceHash;
        return StepResult::Continue;
    }

    job.progress->Verifying();
    // What the copy loop has not read back yet: on the device first, then out of the memory, so
    // the read below comes from the device. A file system that keeps its files in memory (tmpfs)
    // is read where the file is.
    if (job.verifiedTo < size) {
        const SkipCause unwritten = PutOnDevice(fs, job);
        if (unwritten.operation != nullptr) {
            return SkipJob(run, job, SkipReason::ReadWriteError, unwritten);
        }
        fs.DropCachedPages(job.temp.Fd());
    }
    const HashRead copy =
        HashRange(run, job, job.temp.Fd(), *job.copyHash, job.verifiedTo, size, size,
                  /*counted=*/true);
    if (copy.cut) return Cut(run, job);
    if (copy.ended) return StepResult::Continue;
    if (copy.cause.operation) return SkipJob(run, job, SkipReason::ReadWriteError, copy.cause);
    const Hash128 copyHash = job.copyHash->Digest();
    if (!(copyHash == sourceHash)) {
        return SkipJob(run, job, SkipReason::ContentDiffers,
                       {"read", 0, "the copy read back does not hash as the source did"});
    }
    job.digest = copyHash;
    return StepResult::Continue;
}

}  // namespace sorvalen
