// The transfer of one job: the source opened exclusively, the copy cloned whole or written block
// by block under a temporary name in the destination folder, then verified and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/transfer.h"

#include "engine/commit.h"
#include "engine/leftovers.h"
#include "engine/resume.h"
#include "engine/verify.h"
#include "platform/file_size.h"
#include "platform/metadata.h"
#include "platform/sparse.h"

namespace sorvalen {

namespace {

StepResult OpenSource(TransferRun& run, JobState& job, FileStat* source) {
    FileSystem& fs = run.fs;
    if (job.sourceFd >= 0) {
        // Opened and locked when the job began.
        *source = job.source;
        return StepResult::Continue;
    }
    // Only a regular file is ever opened: opening a FIFO or a device may act on it (a writer is
    // let go, a tape rewinds). "Shared with nobody", following no link, and only the very file
    // the job looked at.
    const OpenedFile opened = OpenExpectedFile(fs, job.sourceFolder->Fd(), job.name, job.source,
                                               OpenLock::Source, job.sourceFolder->Writers());
    // The summary measured a file that cannot be opened so as 0 bytes.
    if (opened.fd < 0 && job.sourceOpenDeferred) job.jobBytes = 0;
    job.sourceOpenDeferred = false;
    if (opened.fd < 0) {
        return SkipJob(run, job, SkipReason::SourceNotReadable,
                       {opened.call, opened.error, opened.note});
    }
    job.sourceFd = opened.fd;
    *source = opened.stat;
    return StepResult::Continue;
}

// What went wrong in a transfer's copy loop, where it happened, for the skip at its end: each is
// set at most once and read only by Transfer.
struct CopyFaults {
    SkipCause replaced;  // the held source turned out to be another file, or none
    SkipCause read;      // a failed read (or hole search) of the source
    SkipCause write;     // a failed write, seek, truncation or read-back of the copy
};

bool Happened(const SkipCause& fault) {
    return fault.operation != nullptr;
}

// Before a byte of a source opened on the strength of its look by name is read with read(2), or a
// refusal of it is held against its pair of file systems: it must still be the regular file that
// was looked at (a FIFO or a device put there meanwhile is never read). False with
// faults->replaced otherwise.
bool ConfirmHeldSource(TransferRun& run, JobState& job, CopyFaults* faults) {
    if (!job.sourceUnconfirmed) return true;
    OpenedFile opened;
    opened.fd = job.sourceFd;
    if (!ConfirmOpenedFile(run.fs, job.source, &opened)) {
        faults->replaced = {opened.call, opened.error, opened.note};
        return false;
    }
    job.sourceUnconfirmed = false;
    return true;
}

// The answers of O_TMPFILE (positive errno) by which a file system says it has no such files.
bool IsUnnamedRefusal(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

StepResult CreateTemporaryCopy(TransferRun& run, JobState& job) {
    FileSystem& fs = run.fs;
    if (job.destinationIsFolder) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"rename", EISDIR});
    }
    // A large file goes under the name of its partial copy, which a run cut off continues.
    if (OpenPartialCopy(run, job)) return StepResult::Continue;
    const int folder = job.destinationFolder->Fd();
    // A new destination on a file system that can: a copy without a name, linked into place when
    // it is complete. No lock and no hidden name is needed, and a killed run leaves nothing.
    if (!job.destinationExists && run.copyMethods.MayCreateUnnamed(fs, job.destinationDevice)) {
        const int unnamed = job.temp.CreateUnnamed(fs, folder);
        if (unnamed == 0) return StepResult::Continue;
        if (!IsUnnamedRefusal(-unnamed)) {
            return SkipJob(run, job, SkipReason::DestinationNotCreated, {"open", -unnamed});
        }
        run.copyMethods.UnnamedRefused(job.destinationDevice);
    }
    const int named = job.temp.CreateNamed(fs, folder);
    if (named != 0) return SkipJob(run, job, SkipReason::DestinationNotCreated, {"open", -named});
    return StepResult::Continue;
}

// Writes all n bytes of the buffer; false when a write fails or makes no progress, with why.
bool WriteAll(FileSystem& fs, int fd, const char* data, std::size_t n, SkipCause* cause) {
    while (n > 0) {
        const ssize_t written = fs.Write(fd, data, n);
        if (written <= 0) {
            *cause = written < 0 ? SkipCause{"write", static_cast<int>(-written)}
                                 : SkipCause{"write", 0, "no byte was written"};
            return false;
        }
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

// How a clone of the whole file went.
enum class CloneOutcome {
    Cloned,     // the copy shares all of the source's content
    NotCloned,  // no clone was made: the blocks are to be copied
    Failed,     // the copy could not be emptied after a failed clone (faults->write)
};

// Clones the whole source into the empty temporary copy where the pair of file systems may still
// share extents; a refusal is remembered for the pair, so later files go straight to the blocks.
CloneOutcome TryClone(TransferRun& run, JobState& job, const DevicePair& pair, std::int64_t size,
                      CopyFaults* faults) {
    if (size <= 0) return CloneOutcome::NotCloned;
    if (!run.copyMethods.MayClone(pair)) return CloneOutcome::NotCloned;
    FileSystem& fs = run.fs;
    const int cloned = fs.Clone(job.sourceFd, job.temp.Fd());
    if (cloned == 0) return CloneOutcome::Cloned;
    if (!ConfirmHeldSource(run, job, faults)) return CloneOutcome::Failed;
    run.copyMethods.CloneFailed(pair, -cloned);
    if (IsCloneRefusal(-cloned)) return CloneOutcome::NotCloned;
    // Any other failure (no space, I/O) may have shared part of the file before it stopped: the
    // blocks are copied into an empty file, and meet the real error themselves if it stays.
    const int emptied = fs.Truncate(job.temp.Fd(), 0);
    if (emptied == 0) return CloneOutcome::NotCloned;
    faults->write = {"ftruncate", -emptied};
    return CloneOutcome::Failed;
}

// What the copy loop of one job carries from one block to the next.
struct BlockLoop {
    TransferRun& run;
    JobState& job;
    CopyFaults& faults;
    const DevicePair& pair;
    bool kernelCopy = false;      // copy_file_range, until the pair refuses it
    std::size_t kernelStep = 0;   // the bytes asked of the next kernel copy
    std::uint32_t stepStart = 0;  // the run's tick the current kernel copy began at
    bool sparse = false;          // holes are looked for and skipped
    Segment segment;              // the data stretch being copied
    std::int64_t offset = 0;      // where the copy stands
    std::int64_t dataCopied = 0;  // bytes moved (holes not counted)
    std::int64_t sourceSize = 0;  // follows a source that grows
    bool writeFailed = false;     // a write, seek or truncation failed (faults.write)
    // The range of the copy whose writeback was started last, and where the next one begins.
    std::int64_t startedFrom = 0;
    std::int64_t startedTo = 0;
};

// A big file is written back while it is copied: once this much more of it was written, its
// writeback is started and the window before it is waited for, so that dirty memory stays
// bounded and the bars follow what the device takes, not what the memory holds.
constexpr std::int64_t kWritebackWindow = std::int64_t{32} << 20;

// A kernel copy asks for as much per call as takes about kStepTargetMs: one call does the work
// of many blocks, and the bars, Stop and Pause are still answered between two calls. A step
// grows while it takes less than kStepFastMs and shrinks once it takes more than kStepSlowMs.
constexpr std::uint32_t kStepFastMs = 50;
constexpr std::uint32_t kStepSlowMs = 100;
constexpr std::uint32_t kStepTargetMs = 75;
// How much a step may grow at once: a step that took no measurable time says little of the next.
constexpr std::uint64_t kStepGrowth = 4;

// The kernel copy's next step after one that asked for step bytes and moved `moved` in elapsedMs
// of the run's clock; from the buffer size (smallest) up to one writeback window, so that the
// windows keep their rhythm, and a whole number of buffers.
std::size_t NextKernelStep(std::size_t step, std::size_t moved, std::uint32_t elapsedMs,
                           std::size_t smallest) {
    const std::uint64_t largest =
        std::max<std::uint64_t>(smallest, static_cast<std::uint64_t>(kWritebackWindow));
    std::uint64_t next = step;
    if (elapsedMs < kStepFastMs) {
        next = step * kStepGrowth;
        if (elapsedMs > 0) {
            next = std::clamp<std::uint64_t>(std::uint64_t{moved} * kStepTargetMs / elapsedMs, step,
                                             next);
        }
    } else if (elapsedMs > kStepSlowMs) {
        next = std::uint64_t{moved} * kStepTargetMs / elapsedMs;
    }
    next = std::clamp<std::uint64_t>(next, smallest, largest);
    return static_cast<std::size_t>(next - next % smallest);
}

// Starts the writeback of what was written since the last window and waits for the window before
// it. False when the device reported an error (faults.write); a file system that cannot do it
// (it answers EINVAL, ESPIPE or ENOSYS) is left to the flush at the end.
bool WriteBackWindow(BlockLoop& loop) {
    FileSystem& fs = loop.run.fs;
    const int fd = loop.job.temp.Fd();
    const std::int64_t from = loop.startedTo;
    const std::int64_t to = loop.offset;
    int result = fs.SyncRange(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
    if (result == 0 && loop.startedTo > loop.startedFrom) {
        result = fs.SyncRange(
            fd, loop.startedFrom, loop.startedTo - loop.startedFrom,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    const std::int64_t waitedTo = loop.startedTo;
    loop.startedFrom = from;
    loop.startedTo = to;
    // The window that is on the device now is read back at once, while the next is written.
    if (result == 0 &&
        !ReadBackWritten(loop.run, loop.job, waitedTo, loop.sourceSize, &loop.faults.write)) {
        loop.writeFailed = Happened(loop.faults.write);
        return false;  // a failed read of the copy, or the program closing
    }
    if (result == 0 || result == -EINVAL || result == -ESPIPE || result == -ENOSYS) return true;
    loop.faults.write = {"sync_file_range", -result};
    loop.writeFailed = true;
    return false;
}

// Before the next data of a sparse source: skips the hole on both sides, so the copy stays
// sparse; it counts as done on the bars all the same. False when the loop ends here (a failure,
// or a hole up to the end).
bool SkipHole(BlockLoop& loop) {
    FileSystem& fs = loop.run.fs;
    JobState& job = loop.job;
    const int found =
        NextDataSegment(fs, job.sourceFd, loop.offset, loop.sourceSize, &loop.segment);
    if (found != 0) {
        loop.faults.read = {"lseek", -found};  // the transfer ends with this skip
        return false;
    }
    if (loop.segment.dataStart <= loop.offset) return true;
    const std::int64_t at = fs.Seek(job.temp.Fd(), loop.segment.dataStart, SEEK_SET);
    if (at < 0) {
        loop.faults.write = {"lseek", static_cast<int>(-at)};
        loop.writeFailed = true;
        return false;
    }
    job.jobDoneBytes += loop.segment.dataStart - loop.offset;
    if (job.hash) job.hash->UpdateZeros(loop.segment.dataStart - loop.offset);
    job.partial.WrittenZeros(loop.segment.dataStart - loop.offset);
    loop.offset = loop.segment.dataStart;
    ShowJobProgress(loop.run, job, loop.sourceSize * loop.run.passes);
    return loop.offset < loop.sourceSize;
}

// Moves up to want bytes with the pair's block method (a read or write at most the buffer size);
// the number moved, 0 at the end or on a failure (a failed read marks the job, which the
// transfer then skips).
std::size_t MoveBlock(BlockLoop& loop, std::size_t want) {
    FileSystem& fs = loop.run.fs;
    JobState& job = loop.job;
    if (loop.kernelCopy) {
        const ssize_t copied = fs.CopyRange(job.sourceFd, job.temp.Fd(), want);
        if (copied > 0) return static_cast<std::size_t>(copied);
        if (copied == 0 && !(loop.dataCopied == 0 && loop.sourceSize > 0)) return 0;
        if (!ConfirmHeldSource(loop.run, job, &loop.faults)) return 0;
        // Some file systems report no data through the kernel copy; read it instead. A pair
        // that refuses it is remembered for the rest of the run; any other error is left to the
        // read/write loop to classify.
        if (copied < 0 && IsKernelCopyRefusal(static_cast<int>(-copied))) {
            loop.run.copyMethods.KernelCopyFailed(loop.pair);
        }
        loop.kernelCopy = false;
    }
    if (!ConfirmHeldSource(loop.run, job, &loop.faults)) return 0;
    // A kernel step that fell back asks for more than the buffer holds.
    want = std::min(want, loop.run.bufferSize);
    const ssize_t got = fs.Read(job.sourceFd, job.buffer, want);
    // A failed read ends the loop; the transfer then skips the job with its cause.
    if (got < 0) {
        loop.faults.read = {"read", static_cast<int>(-got)};
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    if (job.hash) job.hash->Update(job.buffer, n);
    if (n > 0 && !WriteAll(fs, job.temp.Fd(), job.buffer, n, &loop.faults.write)) {
        loop.writeFailed = true;
        return 0;
    }
    job.partial.Written(job.buffer, n);
    return n;
}

// Moves the source's blocks into the temporary copy with the pair's block method, skipping the
// holes of a sparse source; *sourceSize follows a source that grows. False when a write, seek or
// truncation failed (faults.write); a failed read ends the loop with faults.read.
bool CopyBlocks(TransferRun& run, JobState& job, const DevicePair& pair, const FileStat& source,
                std::int64_t* sourceSizeInOut, CopyFaults& faults) {
    FileSystem& fs = run.fs;
    const bool sparse = WorthLookingForHoles(source);
    // Where a partial copy is continued, after what it keeps.
    const std::int64_t start = job.resumedBytes;
    BlockLoop loop{
        .run = run,
        .job = job,
        .faults = faults,
        .pair = pair,
        // A hashed copy, and a partial copy's parts, pass their bytes through here.
        .kernelCopy = !job.hash && !job.partial.Active() &&
                      run.copyMethods.BlockMethodFor(fs, pair, job.sourceFd, job.temp.Fd()) ==
                          BlockMethod::KernelCopy,
        // The first kernel copy asks for one buffer, timed from the job's start.
        .kernelStep = run.bufferSize,
        .stepStart = job.jobStartTick,
        .sparse = sparse,
        .segment = Segment{start, sparse ? start : *sourceSizeInOut},
        .offset = start,
        .sourceSize = *sourceSizeInOut,
        .startedFrom = start,
        .startedTo = start,
    };
    for (;;) {
        if (loop.sparse && loop.offset >= loop.segment.dataEnd && loop.offset < loop.sourceSize &&
            !SkipHole(loop)) {
            break;
        }
        std::size_t want = run.bufferSize;
        // A kernel copy asks for its step, but never beyond the size seen (nor beyond the data
        // stretch of a sparse source); past that size a growing source goes a buffer at a time.
        const bool kernelCall = loop.kernelCopy;
        if (kernelCall && loop.offset < loop.sourceSize) {
            want = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(loop.kernelStep), loop.sourceSize - loop.offset));
        }
        if (loop.sparse) {
            want = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(want), loop.segment.dataEnd - loop.offset));
        }
        // The run's speed limit; a wait for it may end the loop as Stop or Skip.
        want = PaceStep(run, job, want, loop.sourceSize - loop.offset);
        if (want == 0) break;
        const std::size_t n = MoveBlock(loop, want);
        if (n == 0 || loop.writeFailed) break;
        // One reading of the run's clock per kernel step times it and serves the live labels.
        const bool timed = kernelCall && loop.kernelCopy;
        std::uint32_t now = 0;
        if (timed) {
            now = run.clock.TickCount();
            loop.kernelStep =
                NextKernelStep(loop.kernelStep, n, static_cast<std::uint32_t>(now - loop.stepStart),
                               run.bufferSize);
            loop.stepStart = now;
        }
        loop.offset += static_cast<std::int64_t>(n);
        loop.dataCopied += static_cast<std::int64_t>(n);
        job.jobDoneBytes += static_cast<std::int64_t>(n);
        // The copy's position, not the job's done bytes, which count the read-back too.
        if (loop.offset > loop.sourceSize) {
            FileStat grown;
            if (fs.Fstat(job.sourceFd, &grown) == 0) loop.sourceSize = grown.size;
        }
        if (!RecordPartialProgress(run, job, &loop.faults.write)) {
            loop.writeFailed = true;
            break;
        }
        if (loop.offset - loop.startedTo >= kWritebackWindow) {
            if (!WriteBackWindow(loop)) break;
            // The wait for the window before is the device's pace, not the step's.
            if (timed) {
                now = run.clock.TickCount();
                loop.stepStart = now;
            }
        }
        ShowJobProgress(run, job, loop.sourceSize * run.passes);
        // The size seen at the open is reached: a further call would only find the end. A file
        // that grew meanwhile fails the verification all the same.
        const bool complete = loop.sourceSize > 0 && loop.offset == loop.sourceSize;
        if (timed) {
            job.progress->LiveLabelsWhenDue(job, now);
        } else {
            job.progress->LiveLabelsWhenDue(job, std::nullopt);
        }
        if (Terminating(run) || complete || SkipAsked(run, job)) break;
    }
    *sourceSizeInOut = loop.sourceSize;
    // A hole at the end was never written: the copy gets its full size.
    if (loop.sparse && !loop.writeFailed && !Terminating(run)) {
        const int finished = FinishSparseCopy(fs, job.temp.Fd(), loop.sourceSize);
        if (finished != 0) {
            loop.faults.write = {"ftruncate", -finished};
            loop.writeFailed = true;
        }
    }
    return !loop.writeFailed;
}

// What the copy's file system could not keep at all (MetadataLost bits), as against what this
// process may not set: chmod refused on a file the process made, a chown refused as unsupported
// or refused to root, attributes refused as unsupported.
std::uint8_t LostOnDestination(const MetadataResult& kept) {
    std::uint8_t lost = kLostNothing;
    if (kept.modeRefused) lost |= kLostMode;
    const int owner = -kept.ownerRefusal;
    if (owner == ENOSYS || owner == EOPNOTSUPP || owner == ENOTSUP ||
        ((owner == EPERM || owner == EINVAL) && ::geteuid() == 0)) {
        lost |= kLostOwner;
    }
    if (kept.attributesUnsupported > 0) lost |= kLostAttributes;
    return lost;
}

}  // namespace

StepResult Transfer(TransferRun& run, JobState& job) {
    job.jobStartTick = run.clock.TickCount();

    FileStat source;
    if (OpenSource(run, job, &source) != StepResult::Continue) return StepResult::Skipped;
    job.source = source;  // what is copied; a move deletes its source only while it is this file
    if (CreateTemporaryCopy(run, job) != StepResult::Continue) return StepResult::Skipped;
    StartContentHash(run, job);
    const StepResult continued = ContinuePartialCopy(run, job);
    if (continued != StepResult::Continue) return continued;

    const DevicePair pair{source.device, job.destinationDevice};
    std::int64_t sourceSize = source.size;
    bool writeFailed = false;
    CopyFaults faults;
    const std::uint32_t loopStart = run.clock.TickCount();
    // A continued partial copy keeps what it has; a clone would share it all anew.
    const CloneOutcome clone = job.resumedBytes > 0 ? CloneOutcome::NotCloned
                                                    : TryClone(run, job, pair, sourceSize, &faults);
    switch (clone) {
        case CloneOutcome::Cloned:
            // The whole file at once, holes and all: the bars jump to its end.
            job.jobDoneBytes += sourceSize;
            job.sourceUnread = true;
            job.cloned = true;
            ShowJobProgress(run, job, sourceSize * run.passes);
            job.progress->LiveLabelsWhenDue(job, std::nullopt);
            break;
        case CloneOutcome::NotCloned:
            writeFailed = !CopyBlocks(run, job, pair, source, &sourceSize, faults);
            break;
        case CloneOutcome::Failed:
            writeFailed = true;
            break;
    }
    job.loopTicks = run.clock.TickCount() - loopStart;

    // Given up by the user: its temporary copy goes with the skip. A stop or a close comes first.
    if (!Terminating(run) && TakeSkip(run, job)) {
        return SkipJob(run, job, SkipReason::SkippedByUser);
    }

    // The name held another file, or none, by the time it was opened.
    if (Happened(faults.replaced)) {
        return SkipJob(run, job, SkipReason::SourceNotReadable, faults.replaced);
    }
    // A read that failed is a read error where it happened, whatever the sizes would say.
    if (Happened(faults.read)) return SkipJob(run, job, SkipReason::ReadWriteError, faults.read);
    if (!writeFailed && Terminating(run)) {
        ReleaseJobFiles(run.fs, job);
        return StepResult::Terminated;
    }
    if (writeFailed) return SkipJob(run, job, SkipReason::ReadWriteError, faults.write);

    return StepResult::Continue;
}

StepResult VerifyAndCommit(TransferRun& run, JobState& job) {
    FileSystem& fs = run.fs;
    // A partial copy's record is no attribute of the file it becomes.
    DropRecordAttribute(fs, job);
    FileStat temp;
    const bool tempSeen = fs.Fstat(job.temp.Fd(), &temp) == 0;
    const std::int64_t copySize = tempSeen ? temp.size : -1;

    // What the file carries besides its bytes, on the copy before anyone can see it under the
    // destination name; what this process may not set is left out, an I/O error fails the job.
    MetadataOptions metadata;
    metadata.destination = tempSeen ? &temp : nullptr;
    metadata.mayHaveInheritedAcl = job.destinationMayPassOnAcl;
    const MetadataResult kept = CopyMetadata(fs, job.sourceFd, job.source, job.temp.Fd(), metadata);
    if (kept.error != 0) {
        return SkipJob(run, job, SkipReason::ReadWriteError,
                       {kept.errorOnSource ? "getxattr" : "metadata", -kept.error});
    }
    job.metadataLost = LostOnDestination(kept);
    // The held source must still be what it was when the job opened it: one written to in place
    // meanwhile, whatever its size, may have given the copy a state it never had.
    FileStat held;
    const int looked = fs.Fstat(job.sourceFd, &held);
    if (looked != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {"fstat", -looked});
    if (!(SourceIdentity::Of(held) == SourceIdentity::Of(job.source))) {
        return SkipJob(run, job, SkipReason::SourceModified,
                       {"fstat", 0, "the source changed during its copy"});
    }
    // The content, hashed or verified where the run asks for it, while the source is held.
    const StepResult content = CheckContent(run, job);
    if (content != StepResult::Continue) return content;
    fs.Close(job.sourceFd);
    job.sourceFd = -1;
    // Where syncfs does not reach the storage (a FUSE server writes it), each copy is flushed on
    // its own before it may count as done; before its times, which a server may set anew when
    // it writes.
    if (job.syncEachCopy) {
        const int synced = fs.Fsync(job.temp.Fd());
        if (synced != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {"fsync", -synced});
    }
    // A failure keeps the copy's own times, and the run says so: a later "replace only older"
    // or "skip identical" would decide on them.
    if (run.options.copyFileDate && job.haveSourceTimes &&
        fs.SetTimes(job.temp.Fd(), job.sourceTimes) != 0) {
        job.metadataLost |= kLostTimes;
    }

    // Deferred write errors (NFS, some FUSE) surface on close, which flushes the copy: a named
    // copy is closed before it takes its name, its lock kept so that another run cleaning up
    // leftovers never takes it for one.
    const char* call = "close";
    const int closed = job.temp.KeepLockAndClose(fs, &call);
    if (closed != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {call, -closed});
    job.jobEndTick = run.clock.TickCount();

    // The held source was unchanged above (an unlink or a rename over its name changes its link
    // count and change time too), so its size is the one to compare; no look by name is needed.
    const std::int64_t sourceSize = held.size;
    if (sourceSize != job.jobBytes) return SkipJob(run, job, SkipReason::SourceModified);
    if (sourceSize != copySize) return SkipJob(run, job, SkipReason::SizeMismatch);
    job.written = {temp.device, temp.inode};

    return CommitCopy(run, job);
}

}  // namespace sorvalen
