// The checks before a transfer, the overwrite step, and giving a job up.
#include <cerrno>

#include "engine/checks.h"
#include "platform/metadata.h"

namespace sorvalen {

void ReleaseJobFiles(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    if (job.sourceFd >= 0) fs.Close(job.sourceFd);
    job.sourceFd = -1;
    if (job.tempFd >= 0) fs.Close(job.tempFd);
    job.tempFd = -1;
    // The copy never reached the destination name; nothing half-written stays behind.
    if (!job.tempName.empty() && job.destinationFolder) {
        fs.UnlinkAt(job.destinationFolder->Fd(), job.tempName);
    }
    job.tempName.clear();
}

StepResult SkipJob(RunState& run, JobState& job, SkipReason reason, SkipCause cause) {
    ReleaseJobFiles(run, job);
    job.outcome = JobOutcome::Skipped;
    job.skipReason = reason;
    job.skipCause = cause;
    return StepResult::Skipped;
}

void ReportSkip(RunState& run, std::size_t index, const std::string& sourcePath,
                std::int64_t jobBytes, std::int64_t countedDoneBytes, SkipReason reason,
                const SkipCause& cause) {
    run.totalBytes -= jobBytes;
    run.doneBytes -= countedDoneBytes;
    ++run.skippedJobs;
    run.ctx.events.JobSkipped({index, sourcePath, reason, cause});
}

namespace {

bool SameObject(const FileStat& a, const FileStat& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool HasNoWriteBit(const FileStat& st) {
    return (st.mode & 0222) == 0;
}

// The existing destination file: refused without the overwrite option, refused when it has no
// write bit or its folder cannot be written; otherwise it is replaced later by the rename of the
// verified copy, so it stays intact until then.
StepResult OverwriteStep(RunState& run, JobState& job, const FileStat& destination) {
    if (!run.ctx.options.overwrite) return SkipJob(run, job, SkipReason::DestinationExists);
    if (run.writtenFiles.count({destination.device, destination.inode}) > 0) {
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable,
                       {nullptr, 0, "written by an earlier job of this run"});
    }
    if (HasNoWriteBit(destination)) {
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable,
                       {"access", 0, "the destination file has no write permission"});
    }
    const int writable = run.ctx.fs.AccessWriteAt(job.destinationFolder->Fd());
    if (writable != 0) {
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable, {"access", -writable});
    }
    job.destinationExists = true;
    return StepResult::Continue;
}

// Why a folder of the job could not be held, as a skip tells it.
SkipCause FolderCause(const FolderFailure& failure) {
    return SkipCause{failure.operation, failure.error, failure.note};
}

}  // namespace

StepResult RunChecks(RunState& run, JobState& job, const JobItem& item) {
    FileSystem& fs = run.ctx.fs;

    // 1. Same folder: by text, and by identity, so that a link or a bind mount cannot make one
    // folder look like two.
    if (item.SourceFolder() == item.DestinationFolder()) {
        return SkipJob(run, job, SkipReason::SamePath);
    }
    if (job.sourceFolder && job.destinationFolder &&
        job.sourceFolder->Id() == job.destinationFolder->Id()) {
        return SkipJob(run, job, SkipReason::SamePath);
    }

    // 2. Network collision.
    if (run.networkRun && job.sourceFolder && job.destinationFolder) {
        const Collision collision =
            CollisionTest(fs, job.sourceFolder->Fd(), job.destinationFolder->Fd());
        // Identity alone cannot see one folder behind two network mounts; a copy onto itself
        // keeps the file, but a move would then delete its only copy.
        if (collision == Collision::Same || (collision == Collision::Undecided && job.isMove)) {
            return SkipJob(run, job, SkipReason::NetworkCollision);
        }
    }

    // 3, 4. The folders, held as they were added: missing, or no longer the same folder (a link
    // or another folder in its place), they are not used.
    if (!job.sourceFolder) {
        return SkipJob(run, job, SkipReason::SourceFolderMissing,
                       FolderCause(job.sourceFolderFailure));
    }
    if (!job.destinationFolder) {
        return SkipJob(run, job, SkipReason::DestinationFolderMissing,
                       FolderCause(job.destinationFolderFailure));
    }
    if (run.networkRun) {
        // The marker test went through the folders: a network folder may have gone meanwhile.
        FileStat st;
        const int looked = fs.Fstat(job.sourceFolder->Fd(), &st);
        if (looked != 0) {
            return SkipJob(run, job, SkipReason::SourceFolderMissing, {"fstat", -looked});
        }
        const int lookedAgain = fs.Fstat(job.destinationFolder->Fd(), &st);
        if (lookedAgain != 0) {
            return SkipJob(run, job, SkipReason::DestinationFolderMissing, {"fstat", -lookedAgain});
        }
    }
    job.destinationDevice = job.destinationFolder->Id().device;
    if (run.checkedDestination != job.destinationFolder) {
        run.checkedDestination = job.destinationFolder;
        run.checkedDestinationMayPassOnAcl = FolderMayPassOnAcl(fs, job.destinationFolder->Fd());
    }
    job.destinationMayPassOnAcl = run.checkedDestinationMayPassOnAcl;

    // 5. The source file: anything but a folder; a special file is refused when it is opened.
    const FileStat& source = job.source;
    if (job.sourceLookResult != 0 || source.isDirectory) {
        return SkipJob(run, job, SkipReason::SourceFileMissing,
                       {"lstat", job.sourceLookResult != 0 ? -job.sourceLookResult : EISDIR});
    }

    // 6. An existing destination file.
    const int destinationFd = job.destinationFolder->Fd();
    FileStat destination;
    const bool destinationSeen = fs.LstatAt(destinationFd, job.name, &destination) == 0;
    job.destinationIsFolder = destinationSeen && destination.isDirectory;
    job.destinationLinks = destinationSeen ? destination.links : 0;
    if (destinationSeen && !destination.isDirectory) {
        FileStat target;
        // The destination is the source file itself (a hard link, or a link to it): never
        // written, never deleted. Only looked at, where a link leads.
        if (fs.StatAt(destinationFd, job.name, &target) == 0 && SameObject(target, source)) {
            return SkipJob(run, job, SkipReason::SamePath);
        }
        return OverwriteStep(run, job, destination);
    }
    return StepResult::Continue;
}

}  // namespace sorvalen
