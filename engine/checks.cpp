// The checks before a transfer, the overwrite step, and giving a job up.
#include <cerrno>

#include "engine/run_state.h"
#include "platform/metadata.h"

namespace sorvalen {

void ReleaseJobFiles(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    if (job.sourceFd >= 0) fs.Close(job.sourceFd);
    job.sourceFd = -1;
    if (job.tempFd >= 0) fs.Close(job.tempFd);
    job.tempFd = -1;
    // The copy never reached the destination name; nothing half-written stays behind.
    if (!job.tempPath.empty()) fs.Unlink(job.tempPath);
    job.tempPath.clear();
}

StepResult SkipJob(RunState& run, JobState& job, SkipReason reason, SkipCause cause) {
    ReleaseJobFiles(run, job);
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
StepResult OverwriteStep(RunState& run, JobState& job, const JobItem& item,
                         const FileStat& destination) {
    if (!run.ctx.options.overwrite) return SkipJob(run, job, SkipReason::DestinationExists);
    if (HasNoWriteBit(destination)) {
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable,
                       {"access", 0, "the destination file has no write permission"});
    }
    const int writable = run.ctx.fs.AccessWrite(item.DestinationFolder());
    if (writable != 0) {
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable, {"access", -writable});
    }
    job.destinationExists = true;
    return StepResult::Continue;
}

}  // namespace

StepResult RunChecks(RunState& run, JobState& job, const JobItem& item) {
    FileSystem& fs = run.ctx.fs;

    // 1. Same folder: by text, and by identity, so that a link or a bind mount cannot make one
    // folder look like two.
    if (item.SourceFolder() == item.DestinationFolder()) {
        return SkipJob(run, job, SkipReason::SamePath);
    }
    if (!run.networkRun && item.SourceFolder() == run.checkedSourceFolder &&
        item.DestinationFolder() == run.checkedDestinationFolder) {
        // The previous job checked this very pair of folders a moment ago.
        job.destinationDevice = run.checkedDestinationDevice;
        job.destinationMayPassOnAcl = run.checkedDestinationMayPassOnAcl;
    } else {
        run.checkedSourceFolder.clear();
        run.checkedDestinationFolder.clear();
        FileStat sourceFolder, destinationFolder;
        const int sourceFolderLook = fs.Stat(item.SourceFolder(), &sourceFolder);
        const int destinationFolderLook = fs.Stat(item.DestinationFolder(), &destinationFolder);
        const bool sourceFolderExists = sourceFolderLook == 0 && sourceFolder.isDirectory;
        const bool destinationFolderExists =
            destinationFolderLook == 0 && destinationFolder.isDirectory;
        // Why a folder is missing: what stat said, or that it is something else.
        const auto folderCause = [](int look) {
            return look != 0 ? SkipCause{"stat", -look} : SkipCause{"stat", ENOTDIR};
        };
        if (sourceFolderExists && destinationFolderExists &&
            SameObject(sourceFolder, destinationFolder)) {
            return SkipJob(run, job, SkipReason::SamePath);
        }

        // 2. Network collision.
        if (run.networkRun) {
            const Collision collision =
                CollisionTest(fs, item.SourceFolder(), item.DestinationFolder());
            // Identity alone cannot see one folder behind two network mounts; a copy onto itself
            // keeps the file, but a move would then delete its only copy.
            if (collision == Collision::Same || (collision == Collision::Undecided && job.isMove)) {
                return SkipJob(run, job, SkipReason::NetworkCollision);
            }
        }

        // 3, 4. The folders (seen again after the marker test, which touched them).
        const bool recheck = run.networkRun;
        if (!(recheck ? FolderExists(fs, item.SourceFolder()) : sourceFolderExists)) {
            return SkipJob(run, job, SkipReason::SourceFolderMissing,
                           folderCause(sourceFolderLook));
        }
        if (!(recheck ? FolderExists(fs, item.DestinationFolder()) : destinationFolderExists)) {
            return SkipJob(run, job, SkipReason::DestinationFolderMissing,
                           folderCause(destinationFolderLook));
        }
        job.destinationDevice = destinationFolder.device;
        job.destinationMayPassOnAcl = FolderMayPassOnAcl(item.DestinationFolder());
        run.checkedDestinationMayPassOnAcl = job.destinationMayPassOnAcl;
        run.checkedSourceFolder = item.SourceFolder();
        run.checkedDestinationFolder = item.DestinationFolder();
        run.checkedDestinationDevice = destinationFolder.device;
    }

    // 5. The source file: anything but a folder; a special file is refused when it is opened.
    const FileStat& source = job.source;
    if (job.sourceLookResult != 0 || source.isDirectory) {
        return SkipJob(run, job, SkipReason::SourceFileMissing,
                       {"lstat", job.sourceLookResult != 0 ? -job.sourceLookResult : EISDIR});
    }

    // 6. An existing destination file.
    FileStat destination;
    const bool destinationSeen = fs.Lstat(job.destinationPath, &destination) == 0;
    job.destinationIsFolder = destinationSeen && destination.isDirectory;
    job.destinationLinks = destinationSeen ? destination.links : 0;
    if (destinationSeen && !destination.isDirectory) {
        FileStat target;
        // The destination is the source file itself (a hard link, or a link to it): never
        // written, never deleted.
        if (fs.Stat(job.destinationPath, &target) == 0 && SameObject(target, source)) {
            return SkipJob(run, job, SkipReason::SamePath);
        }
        return OverwriteStep(run, job, item, destination);
    }
    return StepResult::Continue;
}

}  // namespace sorvalen
