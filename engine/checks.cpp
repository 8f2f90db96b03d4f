// The checks before a transfer, and giving a job up.
#include <algorithm>
#include <cerrno>

#include "engine/checks.h"
#include "engine/destination_fit.h"
#include "engine/existing_destination.h"
#include "engine/jobs.h"
#include "engine/leftovers.h"
#include "engine/resume.h"
#include "platform/metadata.h"

namespace sorvalen {

void ReleaseJobFiles(FileSystem& fs, JobState& job) {
    if (job.sourceFd >= 0) fs.Close(job.sourceFd);
    job.sourceFd = -1;
    // A partial copy that a later run may continue stays; otherwise the copy never reached the
    // destination name, and nothing half-written stays behind.
    ReleasePartialCopy(fs, job);
    job.temp.Discard(fs);
}

StepResult SkipJob(TransferRun& run, JobState& job, SkipReason reason, SkipCause cause) {
    if (!KeepsPartialCopy(reason)) job.partial.keep = false;
    ReleaseJobFiles(run.fs, job);
    job.outcome = JobOutcome::Skipped;
    job.skipReason = reason;
    job.skipCause = cause;
    return StepResult::Skipped;
}

void ReportSkip(RunState& run, std::size_t index, const std::string& sourcePath,
                std::int64_t jobBytes, std::int64_t countedDoneBytes, SkipReason reason,
                const SkipCause& cause) {
    run.totalBytes -= jobBytes * run.transfer.passes;
    run.doneBytes -= countedDoneBytes;
    ++run.skippedJobs;
    ++run.tally.skippedFiles;
    run.tally.skippedBytes += jobBytes;
    run.ctx.events.JobSkipped({index, sourcePath, reason, cause});
}

namespace {

// The network collision test of the job's two held folders, made for the first job of the pair
// (*tested) and taken from the run for its later jobs. Every earlier job on the marker's name
// finishes first: a marker must never meet a file of its name that a worker is writing, reading
// or moving away. The others go on: the marker's name is all the test touches.
Collision PairCollision(RunState& run, JobState& job, bool* tested) {
    const FolderId from = job.sourceFolder->Id();
    const FolderId to = job.destinationFolder->Id();
    const std::array<std::uint64_t, 4> pair{from.device, from.inode, to.device, to.inode};
    const auto known = run.collisions.find(pair);
    if (known != run.collisions.end()) return known->second;
    if (run.finishJobsOnName) {
        run.finishJobsOnName(kCollisionMarkerName);
    } else if (run.finishEarlierJobs) {
        run.finishEarlierJobs();
    }
    *tested = true;
    const Collision collision =
        CollisionTest(run.ctx.fs, job.sourceFolder->Fd(), job.destinationFolder->Fd());
    run.collisions.emplace(pair, collision);
    return collision;
}

// Why a folder of the job could not be held, as a skip tells it.
SkipCause FolderCause(const FolderFailure& failure) {
    return SkipCause{failure.operation, failure.error, failure.note};
}

}  // namespace

void FindJobDrives(RunState& run, JobState& job, const JobItem& item) {
    // A drive belongs to the folder that holds the name (see DrivePart).
    const auto driveOf = [&](RunState::FolderDrive& last, const SharedFolder& folder,
                             const std::string& path) {
        if (folder && folder == last.folder) return last.drive;
        std::string drive = run.ctx.drives.DrivePart(path);
        last = {folder, drive};
        return drive;
    };
    job.sourceDrive = driveOf(run.lastDrives[0], item.SharedSourceFolder(), job.sourcePath);
    job.destinationDrive =
        driveOf(run.lastDrives[1], item.SharedDestinationFolder(), job.destinationPath);
}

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
    bool tested = false;
    if (run.networkRun && job.sourceFolder && job.destinationFolder) {
        const Collision collision = PairCollision(run, job, &tested);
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
    if (tested) {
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

    // What the destination's file system can hold: the size, the name, one name per folder.
    const StepResult fitted = FitToDestination(run, job);
    if (fitted != StepResult::Continue) return fitted;

    // 6. An existing destination file.
    if (DestinationKnownFree(run, job)) return StepResult::Continue;
    FileStat destination;
    if (fs.LstatAt(job.destinationFolder->Fd(), job.destinationName, &destination) != 0) {
        return StepResult::Continue;
    }
    return DecideOnExistingDestination(run, job, item, destination);
}

}  // namespace sorvalen
