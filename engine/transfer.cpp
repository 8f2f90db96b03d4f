// The transfer of one job: the source opened exclusively, the copy cloned whole or written block
// by block under a temporary name in the destination folder, then verified and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "engine/transfer.h"

#include "engine/checks.h"
#include "engine/leftovers.h"
#include "engine/links.h"
#include "engine/progress.h"
#include "engine/verify.h"
#include "platform/file_size.h"
#include "platform/metadata.h"
#include "platform/sparse.h"

namespace sorvalen {

std::string TempName() {
    // One generator per thread: workers name their copies at the same time.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".sorvalen-";
    std::uint64_t value = generator();
    for (int i = 0; i < 10; ++i, value /= 36) name += kDigits[value % 36];
    return name + ".part";
}

namespace {

StepResult OpenSource(RunState& run, JobState& job, FileStat* source) {
    FileSystem& fs = run.ctx.fs;
    if (job.sourceFd >= 0) {
        // Opened and locked when the job began.
        *source = job.source;
        return StepResult::Continue;
    }
    // Only a regular file is ever opened: opening a FIFO or a device may act on it (a writer is
    // let go, a tape rewinds). "Shared with nobody", following no link, and only the very file
    // the job looked at.
    const OpenedFile opened =
        OpenExpectedFile(fs, job.sourceFolder->Fd(), job.name, job.source, OpenLock::Source);
    if (opened.fd < 0) {
        return SkipJob(run, job, SkipReason::SourceNotReadable,
                       {opened.call, opened.error, opened.note});
    }
    job.sourceFd = opened.fd;
    *source = opened.stat;
    return StepResult::Continue;
}

// Before a byte of a source opened on the strength of its look by name is read with read(2), or a
// refusal of it is held against its pair of file systems: it must still be the regular file that
// was looked at (a FIFO or a device put there meanwhile is never read). False with
// job.replacedCause otherwise.
bool ConfirmHeldSource(RunState& run, JobState& job) {
    if (!job.sourceUnconfirmed) return true;
    OpenedFile opened;
    opened.fd = job.sourceFd;
    if (!ConfirmOpenedFile(run.ctx.fs, job.source, &opened)) {
        job.replacedCause = {opened.call, opened.error, opened.note};
        return false;
    }
    job.sourceUnconfirmed = false;
    return true;
}

// The answers of O_TMPFILE (positive errno) by which a file system says it has no such files.
bool IsUnnamedRefusal(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

StepResult CreateTemporaryCopy(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    if (job.destinationIsFolder) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"rename", EISDIR});
    }
    // A new destination on a file system that can: a copy without a name, linked into place when
    // it is complete. No lock and no hidden name is needed, and a killed run leaves nothing.
    if (!job.destinationExists && run.copyMethods.MayCreateUnnamed(fs, job.destinationDevice)) {
        const int unnamed = fs.CreateUnnamedAt(job.destinationFolder->Fd(), 0600);
        if (unnamed >= 0) {
            job.tempFd = unnamed;
            job.tempUnnamed = true;
            return StepResult::Continue;
        }
        if (!IsUnnamedRefusal(-unnamed)) {
            return SkipJob(run, job, SkipReason::DestinationNotCreated, {"open", -unnamed});
        }
        run.copyMethods.UnnamedRefused(job.destinationDevice);
    }
    std::string name;
    const int fd = TakeTemporaryName(
        [&](const std::string& candidate) {
            // Nobody else may read the copy while it is written: it gets the source's mode only
            // when it is complete.
            const int created = fs.CreateExclusiveAt(job.destinationFolder->Fd(), candidate, 0600);
            // Held while it is written, so that another run cleaning up after a killed one never
            // takes it for a leftover; one that got hold of it first removes it (and may have
            // done so already when the lock comes: the file then has no name left).
            if (created < 0) return created;
            const int locked = fs.LockExclusive(created);
            FileStat made;
            if (locked == -EWOULDBLOCK || (fs.Fstat(created, &made) == 0 && made.links == 0)) {
                fs.Close(created);
                return -EEXIST;
            }
            return created;
        },
        &name);
    if (fd < 0) return SkipJob(run, job, SkipReason::DestinationNotCreated, {"open", -fd});
    job.tempFd = fd;
    job.tempName = name;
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
    Failed,     // the copy could not be emptied after a failed clone (job.writeCause)
};

// Clones the whole source into the empty temporary copy where the pair of file systems may still
// share extents; a refusal is remembered for the pair, so later files go straight to the blocks.
CloneOutcome TryClone(RunState& run, JobState& job, const DevicePair& pair, std::int64_t size) {
    if (size <= 0) return CloneOutcome::NotCloned;
    if (!run.copyMethods.MayClone(pair)) return CloneOutcome::NotCloned;
    FileSystem& fs = run.ctx.fs;
    const int cloned = fs.Clone(job.sourceFd, job.tempFd);
    if (cloned == 0) return CloneOutcome::Cloned;
    if (!ConfirmHeldSource(run, job)) return CloneOutcome::Failed;
    run.copyMethods.CloneFailed(pair, -cloned);
    if (IsCloneRefusal(-cloned)) return CloneOutcome::NotCloned;
    // Any other failure (no space, I/O) may have shared part of the file before it stopped: the
    // blocks are copied into an empty file, and meet the real error themselves if it stays.
    const int emptied = fs.Truncate(job.tempFd, 0);
    if (emptied == 0) return CloneOutcome::NotCloned;
    job.writeCause = {"ftruncate", -emptied};
    return CloneOutcome::Failed;
}

// What the copy loop of one job carries from one block to the next.
struct BlockLoop {
    RunState& run;
    JobState& job;
    const DevicePair& pair;
    bool kernelCopy = false;      // copy_file_range, until the pair refuses it
    std::size_t kernelStep = 0;   // the bytes asked of the next kernel copy
    std::uint32_t stepStart = 0;  // the run's tick the current kernel copy began at
    bool sparse = false;          // holes are looked for and skipped
    Segment segment;              // the data stretch being copied
    std::int64_t offset = 0;      // where the copy stands
    std::int64_t dataCopied = 0;  // bytes moved (holes not counted)
    std::int64_t sourceSize = 0;  // follows a source that grows
    bool writeFailed = false;     // a write, seek or truncation failed (job.writeCause)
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
// it. False when the device reported an error (job.writeCause); a file system that cannot do it
// (it answers EINVAL, ESPIPE or ENOSYS) is left to the flush at the end.
bool WriteBackWindow(BlockLoop& loop) {
    FileSystem& fs = loop.run.ctx.fs;
    const int fd = loop.job.tempFd;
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
    if (result == 0 && !ReadBackWritten(loop.run, loop.job, waitedTo, loop.sourceSize)) {
        loop.writeFailed = loop.job.writeCause.operation != nullptr;
        return false;  // a failed read of the copy, or the program closing
    }
    if (result == 0 || result == -EINVAL || result == -ESPIPE || result == -ENOSYS) return true;
    loop.job.writeCause = {"sync_file_range", -result};
    loop.writeFailed = true;
    return false;
}

// Before the next data of a sparse source: skips the hole on both sides, so the copy stays
// sparse; it counts as done on the bars all the same. False when the loop ends here (a failure,
// or a hole up to the end).
bool SkipHole(BlockLoop& loop) {
    FileSystem& fs = loop.run.ctx.fs;
    JobState& job = loop.job;
    const int found =
        NextDataSegment(fs, job.sourceFd, loop.offset, loop.sourceSize, &loop.segment);
    if (found != 0) {
        job.readFailed = true;  // the transfer ends with this skip
        job.readCause = {"lseek", -found};
        return false;
    }
    if (loop.segment.dataStart <= loop.offset) return true;
    const std::int64_t at = fs.Seek(job.tempFd, loop.segment.dataStart, SEEK_SET);
    if (at < 0) {
        job.writeCause = {"lseek", static_cast<int>(-at)};
        loop.writeFailed = true;
        return false;
    }
    job.jobDoneBytes += loop.segment.dataStart - loop.offset;
    if (job.hash) job.hash->UpdateZeros(loop.segment.dataStart - loop.offset);
    loop.offset = loop.segment.dataStart;
    ShowJobProgress(loop.run, job, loop.sourceSize * loop.run.passes);
    return loop.offset < loop.sourceSize;
}

// Moves up to want bytes with the pair's block method (a read or write at most the buffer size);
// the number moved, 0 at the end or on a failure (a failed read marks the job, which the
// transfer then skips).
std::size_t MoveBlock(BlockLoop& loop, std::size_t want) {
    FileSystem& fs = loop.run.ctx.fs;
    JobState& job = loop.job;
    if (loop.kernelCopy) {
        const ssize_t copied = fs.CopyRange(job.sourceFd, job.tempFd, want);
        if (copied > 0) return static_cast<std::size_t>(copied);
        if (copied == 0 && !(loop.dataCopied == 0 && loop.sourceSize > 0)) return 0;
        if (!ConfirmHeldSource(loop.run, job)) return 0;
        // Some file systems report no data through the kernel copy; read it instead. A pair
        // that refuses it is remembered for the rest of the run; any other error is left to the
        // read/write loop to classify.
        if (copied < 0 && IsKernelCopyRefusal(static_cast<int>(-copied))) {
            loop.run.copyMethods.KernelCopyFailed(loop.pair);
        }
        loop.kernelCopy = false;
    }
    if (!ConfirmHeldSource(loop.run, job)) return 0;
    // A kernel step that fell back asks for more than the buffer holds.
    want = std::min(want, loop.run.bufferSize);
    const ssize_t got = fs.Read(job.sourceFd, job.buffer, want);
    // A failed read ends the loop; the transfer then skips the job with its cause.
    if (got < 0) {
        job.readFailed = true;
        job.readCause = {"read", static_cast<int>(-got)};
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    if (job.hash) job.hash->Update(job.buffer, n);
    if (n > 0 && !WriteAll(fs, job.tempFd, job.buffer, n, &job.writeCause)) {
        loop.writeFailed = true;
        return 0;
    }
    return n;
}

// Moves the source's blocks into the temporary copy with the pair's block method, skipping the
// holes of a sparse source; *sourceSize follows a source that grows. False when a write, seek or
// truncation failed (job.writeCause); a failed read only marks the job for the verification.
bool CopyBlocks(RunState& run, JobState& job, const DevicePair& pair, const FileStat& source,
                std::int64_t* sourceSizeInOut) {
    FileSystem& fs = run.ctx.fs;
    const bool sparse = WorthLookingForHoles(source);
    BlockLoop loop{
        .run = run,
        .job = job,
        .pair = pair,
        // A hashed copy passes its bytes through here.
        .kernelCopy =
            !job.hash && run.copyMethods.BlockMethodFor(fs, pair, job.sourceFd, job.tempFd) ==
                             BlockMethod::KernelCopy,
        // The first kernel copy asks for one buffer, timed from the job's start.
        .kernelStep = run.bufferSize,
        .stepStart = job.jobStartTick,
        .sparse = sparse,
        .segment = Segment{0, sparse ? 0 : *sourceSizeInOut},
        .sourceSize = *sourceSizeInOut,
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
        const std::size_t n = MoveBlock(loop, want);
        if (n == 0 || loop.writeFailed) break;
        // One reading of the run's clock per kernel step times it and serves the live labels.
        const bool timed = kernelCall && loop.kernelCopy;
        std::uint32_t now = 0;
        if (timed) {
            now = run.ctx.clock.TickCount();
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
        if (loop.offset - loop.startedTo >= kWritebackWindow) {
            if (!WriteBackWindow(loop)) break;
            // The wait for the window before is the device's pace, not the step's.
            if (timed) {
                now = run.ctx.clock.TickCount();
                loop.stepStart = now;
            }
        }
        ShowJobProgress(run, job, loop.sourceSize * run.passes);
        // The size seen at the open is reached: a further call would only find the end. A file
        // that grew meanwhile fails the verification all the same.
        const bool complete = loop.sourceSize > 0 && loop.offset == loop.sourceSize;
        if (timed) {
            ShowLiveLabelsWhenDue(run, job, now);
        } else {
            ShowLiveLabelsWhenDue(run, job);
        }
        if (Terminating(run) || complete) break;
    }
    *sourceSizeInOut = loop.sourceSize;
    // A hole at the end was never written: the copy gets its full size.
    if (loop.sparse && !loop.writeFailed && !Terminating(run)) {
        const int finished = FinishSparseCopy(fs, job.tempFd, loop.sourceSize);
        if (finished != 0) {
            job.writeCause = {"ftruncate", -finished};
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

StepResult Transfer(RunState& run, JobState& job, const JobItem& /*item*/) {
    job.jobStartTick = run.ctx.clock.TickCount();

    FileStat source;
    if (OpenSource(run, job, &source) != StepResult::Continue) return StepResult::Skipped;
    job.source = source;  // what is copied; a move deletes its source only while it is this file
    if (CreateTemporaryCopy(run, job) != StepResult::Continue) return StepResult::Skipped;
    StartContentHash(run, job);

    const DevicePair pair{source.device, job.destinationDevice};
    std::int64_t sourceSize = source.size;
    bool writeFailed = false;
    const std::uint32_t loopStart = run.ctx.clock.TickCount();
    switch (TryClone(run, job, pair, sourceSize)) {
        case CloneOutcome::Cloned:
            // The whole file at once, holes and all: the bars jump to its end.
            job.jobDoneBytes += sourceSize;
            job.sourceUnread = true;
            job.cloned = true;
            ShowJobProgress(run, job, sourceSize * run.passes);
            ShowLiveLabelsWhenDue(run, job);
            break;
        case CloneOutcome::NotCloned:
            writeFailed = !CopyBlocks(run, job, pair, source, &sourceSize);
            break;
        case CloneOutcome::Failed:
            writeFailed = true;
            break;
    }
    job.loopTicks = run.ctx.clock.TickCount() - loopStart;

    // The name held another file, or none, by the time it was opened.
    if (job.replacedCause.operation != nullptr) {
        return SkipJob(run, job, SkipReason::SourceNotReadable, job.replacedCause);
    }
    // A read that failed is a read error where it happened, whatever the sizes would say.
    if (job.readFailed) return SkipJob(run, job, SkipReason::ReadWriteError, job.readCause);
    if (!writeFailed && Terminating(run)) {
        ReleaseJobFiles(run, job);
        return StepResult::Terminated;
    }
    if (writeFailed) return SkipJob(run, job, SkipReason::ReadWriteError, job.writeCause);

    return StepResult::Continue;
}

StepResult VerifyAndCommit(RunState& run, JobState& job, const JobItem& item) {
    FileSystem& fs = run.ctx.fs;
    FileStat temp;
    const bool tempSeen = fs.Fstat(job.tempFd, &temp) == 0;
    const std::int64_t copySize = tempSeen ? temp.size : -1;

    // What the file carries besides its bytes, on the copy before anyone can see it under the
    // destination name; what this process may not set is left out, an I/O error fails the job.
    MetadataOptions metadata;
    metadata.destination = tempSeen ? &temp : nullptr;
    metadata.mayHaveInheritedAcl = job.destinationMayPassOnAcl;
    const MetadataResult kept = CopyMetadata(fs, job.sourceFd, job.source, job.tempFd, metadata);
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
        const int synced = fs.Fsync(job.tempFd);
        if (synced != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {"fsync", -synced});
    }
    // A failure keeps the copy's own times, and the run says so: a later "replace only older"
    // or "skip identical" would decide on them.
    if (run.ctx.options.copyFileDate && job.haveSourceTimes &&
        fs.SetTimes(job.tempFd, job.sourceTimes) != 0) {
        job.metadataLost |= kLostTimes;
    }

    // Deferred write errors (NFS, some FUSE) surface on close, which flushes the copy, so a named
    // copy is closed before it takes its name. Its lock must outlive that close: another run
    // cleaning up leftovers in the folder would take the unlocked copy for one and remove it
    // before the rename. A second descriptor of the open file holds the lock (a flock belongs
    // to the open file, and every close flushes) until the copy has its name. A copy without a
    // name is closed once it is linked (its descriptor is what gives it the name); the file
    // systems that make such copies are local and report their write errors at the write.
    if (!job.tempUnnamed) {
        const int keeper = fs.Duplicate(job.tempFd);
        if (keeper < 0) {
            // No descriptor to spare (EMFILE): the copy stays open until it has its name, so its
            // lock stays too, and a flush reports what the close would have.
            const int synced = fs.Fsync(job.tempFd);
            if (synced != 0) {
                return SkipJob(run, job, SkipReason::ReadWriteError, {"fsync", -synced});
            }
        } else {
            const int closed = fs.Close(job.tempFd);
            job.tempFd = keeper;
            if (closed != 0) {
                return SkipJob(run, job, SkipReason::ReadWriteError, {"close", -closed});
            }
        }
    }
    job.jobEndTick = run.ctx.clock.TickCount();

    // The held source was unchanged above (an unlink or a rename over its name changes its link
    // count and change time too), so its size is the one to compare; no look by name is needed.
    const std::int64_t sourceSize = held.size;
    if (sourceSize != job.jobBytes) return SkipJob(run, job, SkipReason::SourceModified);
    if (sourceSize != copySize) return SkipJob(run, job, SkipReason::SizeMismatch);
    job.written = {temp.device, temp.inode};

    return CommitCopy(run, job, &item);
}

StepResult CommitCopy(RunState& run, JobState& job, const JobItem* item) {
    FileSystem& fs = run.ctx.fs;
    const int folder = job.destinationFolder->Fd();
    int renamed = RenameIntoPlace(run, job, folder, job.tempName);
    if (renamed == -EEXIST && job.destinationUnlooked && item != nullptr) {
        // The name was free by the folder's names when the job was checked: the file there now
        // meets the existing-destination step as it would have then.
        const StepResult looked = LookAtDestinationAfterAll(run, job, *item);
        if (looked == StepResult::Done) {
            // An identical file: the copy is not needed, and its hash is not the file's there.
            job.written = {0, 0};
            job.digest.reset();
            ReleaseJobFiles(run, job);
        }
        if (looked != StepResult::Continue) return looked;
        renamed = RenameIntoPlace(run, job, folder, job.tempName);
    }
    if (renamed == -EEXIST && !job.keepBoth) {
        // A file appeared under the destination name during the copy: the overwrite rules
        // decide as if it had been there at the check. Only "always replace" replaces it
        // unseen: its age was not compared, and nobody was asked.
        FileStat appeared;
        if (!run.ctx.options.overwrite) return SkipJob(run, job, SkipReason::DestinationExists);
        if (run.ctx.options.conflictMode != ConflictMode::AlwaysReplace) {
            return SkipJob(run, job, SkipReason::DestinationExists,
                           {nullptr, 0, "the destination appeared during the copy"});
        }
        if (fs.LstatAt(folder, job.destinationName, &appeared) == 0 &&
            (appeared.isDirectory || (appeared.mode & 0222) == 0)) {
            return SkipJob(run, job, SkipReason::DestinationNotReplaceable);
        }
        job.destinationExists = true;
        renamed = NameUnnamedCopy(run, job);
        if (renamed == 0) renamed = fs.RenameAt(folder, job.tempName, folder, job.destinationName);
    }
    if (renamed != 0) {
        return SkipJob(run, job,
                       job.destinationExists ? SkipReason::DestinationNotReplaceable
                                             : SkipReason::DestinationNotCreated,
                       {job.tempUnnamed ? "linkat" : "rename", -renamed});
    }
    job.tempName.clear();  // it is the destination now
    if (job.tempFd >= 0 && job.syncEachCopy && run.ctx.options.copyFileDate &&
        job.haveSourceTimes) {
        // A user-space server may give a renamed file times of its own (fusefat gives the
        // rename's): the copy's are set again through the descriptor that still holds it.
        if (fs.SetTimes(job.tempFd, job.sourceTimes) != 0) job.metadataLost |= kLostTimes;
    }
    if (job.tempFd >= 0) {
        // A copy that was linked rather than renamed is still open, and so is the descriptor
        // that kept a named copy locked.
        fs.Close(job.tempFd);
        job.tempFd = -1;
        job.tempUnnamed = false;
    }
    return StepResult::Continue;
}

}  // namespace sorvalen
