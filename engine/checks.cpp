// The checks before a transfer, the step for an existing destination, and giving a job up.
#include <algorithm>
#include <cerrno>

#include "engine/checks.h"
#include "engine/destination_fit.h"
#include "engine/jobs.h"
#include "engine/leftovers.h"
#include "platform/metadata.h"

namespace sorvalen {

void ReleaseJobFiles(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    if (job.sourceFd >= 0) fs.Close(job.sourceFd);
    job.sourceFd = -1;
    if (job.tempFd >= 0) fs.Close(job.tempFd);
    job.tempFd = -1;
    job.tempUnnamed = false;  // closing it was all it took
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
    run.totalBytes -= jobBytes * run.passes;
    run.doneBytes -= countedDoneBytes;
    ++run.skippedJobs;
    ++run.tally.skippedFiles;
    run.tally.skippedBytes += jobBytes;
    run.ctx.events.JobSkipped({index, sourcePath, reason, cause});
}

namespace {

bool SameObject(const FileStat& a, const FileStat& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool HasNoWriteBit(const FileStat& st) {
    return (st.mode & 0222) == 0;
}

// The step at which the job compares the last writes of its destination and its source: file
// systems keep times at different precisions, and a copy that was given its source's date must
// count as just as new.
std::int64_t CompareStep(const JobState& job, const FileStat& destination) {
    if (!job.inferTimeStep) return job.timeStep;
    return std::max(job.timeStep, StepShownBy(destination.times.modify));
}

// Two regular files that a rerun need not copy again: the same size and last write.
bool LooksIdentical(const JobState& job, const FileStat& destination, const FileStat& source) {
    return destination.isRegular && source.isRegular && destination.size == source.size &&
           SameModifyTime(destination.times.modify, source.times.modify,
                          CompareStep(job, destination));
}

// The job is done without a copy, its destination kept as the user's rules say.
StepResult LeaveAlone(RunState& run, JobState& job, JobOutcome outcome) {
    ReleaseJobFiles(run, job);
    job.outcome = outcome;
    return StepResult::Done;
}

// The copy goes beside the existing file under the first free numbered name.
StepResult KeepBothStep(RunState& run, JobState& job) {
    // Earlier jobs may still be writing a name that looks free now.
    if (run.finishEarlierJobs) run.finishEarlierJobs();
    const int found = TakeNextFreeName(run, job);
    if (found != 0) return SkipJob(run, job, SkipReason::DestinationNotCreated, {"lstat", -found});
    job.keepBoth = true;
    job.destinationLinks = 0;
    return StepResult::Continue;
}

// The Ask mode: the front end decides, unless an earlier answer was given for the whole run.
ConflictChoice AskAboutConflict(RunState& run, JobState& job, const JobItem& item,
                                const FileStat& destination) {
    if (run.conflictChoiceForRest) return *run.conflictChoiceForRest;
    // The question comes after everything before it is shown, with this job on the labels.
    if (run.finishEarlierJobs) run.finishEarlierJobs();
    AnnounceJob(run, job, item);
    ConflictQuestion question;
    question.index = job.index;
    question.sourcePath = job.sourcePath;
    question.destinationPath = job.destinationPath;
    question.sourceSize = job.source.size;
    question.destinationSize = destination.size;
    question.sourceModified = job.source.times.modify;
    question.destinationModified = destination.times.modify;
    const ConflictAnswer answer = run.ctx.prompts.ResolveConflict(question);
    if (answer.forRest) run.conflictChoiceForRest = answer.choice;
    return answer.choice;
}

// The existing destination file: refused without the overwrite option, then as the conflict
// mode says; a file to be replaced is refused when it has no write bit or its folder cannot be
// written, otherwise it is replaced later by the rename of the verified copy, so it stays intact
// until then.
StepResult ConflictStep(RunState& run, JobState& job, const JobItem& item,
                        const FileStat& destination) {
    const RunOptions& options = run.ctx.options;
    const bool writtenByRun = job.nameWrittenByRun || job.caseCollision ||
                              run.writtenFiles.count({destination.device, destination.inode}) > 0;
    if (options.skipIdentical && !job.isMove && !writtenByRun &&
        LooksIdentical(job, destination, job.source)) {
        job.outcome = JobOutcome::Identical;
        return StepResult::Done;
    }
    if (!options.overwrite) return SkipJob(run, job, SkipReason::DestinationExists);
    if (writtenByRun) {
        // Never replaced; a copy kept beside it replaces nothing.
        const bool keep = options.conflictMode == ConflictMode::KeepBoth ||
                          (options.conflictMode == ConflictMode::Ask &&
                           run.conflictChoiceForRest == ConflictChoice::KeepBoth);
        if (keep) return KeepBothStep(run, job);
        return SkipJob(run, job, SkipReason::DestinationNotReplaceable,
                       {nullptr, 0,
                        job.caseCollision ? "another file of this run has this name on a "
                                            "destination that ignores letter case"
                                          : "written by an earlier job of this run"});
    }
    ConflictChoice choice = ConflictChoice::Replace;
    switch (options.conflictMode) {
        case ConflictMode::AlwaysReplace:
            break;
        case ConflictMode::ReplaceOlder:
            if (NotOlderThan(destination.times.modify, job.source.times.modify,
                             CompareStep(job, destination))) {
                return LeaveAlone(run, job, JobOutcome::NotReplaced);
            }
            break;
        case ConflictMode::Ask:
            choice = AskAboutConflict(run, job, item, destination);
            if (Terminating(run)) {
                ReleaseJobFiles(run, job);
                return StepResult::Terminated;
            }
            break;
        case ConflictMode::KeepBoth:
            choice = ConflictChoice::KeepBoth;
            break;
    }
    if (choice == ConflictChoice::Skip) return LeaveAlone(run, job, JobOutcome::SkippedAsChosen);
    if (choice == ConflictChoice::KeepBoth) return KeepBothStep(run, job);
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

// A destination name that is there: a folder is refused when the copy is made; the source file
// itself (a hard link, or a link to it) is never written, never deleted (only looked at, where a
// link leads); any other file goes through the conflict step.
StepResult ExistingDestinationStep(RunState& run, JobState& job, const JobItem& item,
                                   const FileStat& destination) {
    job.destinationIsFolder = destination.isDirectory;
    job.destinationLinks = destination.links;
    if (destination.isDirectory) return StepResult::Continue;
    FileStat target;
    if (run.ctx.fs.StatAt(job.destinationFolder->Fd(), job.destinationName, &target) == 0 &&
        SameObject(target, job.source)) {
        return SkipJob(run, job, SkipReason::SamePath);
    }
    return ConflictStep(run, job, item, destination);
}

// True when the job's destination name need not be looked at before its copy: a regular file
// copied (not renamed, not linked) one by one, or several at once in a network run, into a folder
// whose names say it is free. The rename into place never replaces, so a file that is there after
// all is found then. Every job of such a run takes its name in the folder's names, whatever it is.
bool DestinationKnownFree(RunState& run, JobState& job) {
    // One by one, a file found there after all meets the existing-destination step, which only
    // the run's thread may take (it asks, and books what an earlier job wrote). A network run's
    // every look at a name is a round trip on the run's thread that holds back all its workers:
    // there a worker takes a file that came after the listing as one that came during the copy.
    const bool oneByOne = run.workers == 1 && !run.networkRun;
    if (!oneByOne && !(run.workers != 1 && run.networkRun)) return false;
    const bool free =
        run.destinationNames.KnownFree(run.ctx.fs, *job.destinationFolder, job.destinationName);
    return free && job.source.isRegular && job.source.links == 1 &&
           !(job.isMove && job.sourceDrive == job.destinationDrive);
}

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
    if (DestinationKnownFree(run, job)) {
        job.destinationUnlooked = run.workers == 1;
        return StepResult::Continue;
    }
    FileStat destination;
    if (fs.LstatAt(job.destinationFolder->Fd(), job.destinationName, &destination) != 0) {
        return StepResult::Continue;
    }
    return ExistingDestinationStep(run, job, item, destination);
}

StepResult LookAtDestinationAfterAll(RunState& run, JobState& job, const JobItem& item) {
    job.destinationUnlooked = false;
    FileStat destination;
    if (run.ctx.fs.LstatAt(job.destinationFolder->Fd(), job.destinationName, &destination) != 0) {
        return StepResult::Continue;  // gone again: the rename tries once more
    }
    const StepResult result = ExistingDestinationStep(run, job, item, destination);
    if (result == StepResult::Continue && job.destinationIsFolder) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"rename", EISDIR});
    }
    return result;
}

int TakeNextFreeName(RunState& run, JobState& job) {
    std::string name;
    const int found =
        FindFreeNumberedName(run.ctx.fs, job.destinationFolder->Fd(), job.baseName, &name);
    if (found != 0) return found;
    RenameDestination(job, name);
    run.destinationNames.Take(*job.destinationFolder, name);
    return 0;
}

int RenameIntoPlace(RunState& run, JobState& job, int fromFolder, const std::string& fromName) {
    FileSystem& fs = run.ctx.fs;
    const int to = job.destinationFolder->Fd();
    if (job.tempUnnamed && job.destinationExists) {
        // Only a name can replace a file: the copy takes a hidden one first.
        const int named = NameUnnamedCopy(run, job);
        if (named != 0) return named;
        return fs.RenameAt(fromFolder, job.tempName, to, job.destinationName);
    }
    // A copy without a name is linked; like the rename, the link never replaces.
    const auto place = [&] {
        if (job.tempUnnamed) return fs.LinkUnnamedAt(job.tempFd, to, job.destinationName);
        NoReplaceWay way = run.copyMethods.NoReplaceWayOn(job.destinationDevice);
        const int renamed =
            fs.RenameNoReplaceAt(fromFolder, fromName, to, job.destinationName, &way);
        run.copyMethods.NoReplaceLearnt(job.destinationDevice, way);
        return renamed;
    };
    int renamed = job.destinationExists ? fs.RenameAt(fromFolder, fromName, to, job.destinationName)
                                        : place();
    for (int tries = 0; renamed == -EEXIST && job.keepBoth && tries < kMaxKeptCopies; ++tries) {
        if (TakeNextFreeName(run, job) != 0) break;
        renamed = place();
    }
    return renamed;
}

int NameUnnamedCopy(RunState& run, JobState& job) {
    if (!job.tempUnnamed) return 0;
    FileSystem& fs = run.ctx.fs;
    const int folder = job.destinationFolder->Fd();
    // Locked like every named copy, so that another run's clean-up leaves it alone.
    const int locked = fs.LockExclusive(job.tempFd);
    if (locked != 0 && locked != -EOPNOTSUPP && locked != -ENOLCK) return locked;
    std::string name;
    const int linked = TakeTemporaryName(
        [&](const std::string& candidate) {
            return fs.LinkUnnamedAt(job.tempFd, folder, candidate);
        },
        &name);
    if (linked != 0) return linked;
    job.tempName = name;
    job.tempUnnamed = false;
    return 0;
}

void RenameDestination(JobState& job, const std::string& name) {
    job.destinationPath =
        job.destinationPath.substr(0, job.destinationPath.size() - job.destinationName.size()) +
        name;
    job.destinationName = name;
}

std::string NumberedName(const std::string& name, int number) {
    // A leading dot starts a hidden name, not an extension.
    const std::size_t dot = name.rfind('.');
    const std::size_t split = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, split) + " (" + std::to_string(number) + ")" + name.substr(split);
}

int FindFreeNumberedName(FileSystem& fs, int folderFd, const std::string& name, std::string* free) {
    for (int number = 2; number <= kMaxKeptCopies; ++number) {
        const std::string candidate = NumberedName(name, number);
        FileStat st;
        const int looked = fs.LstatAt(folderFd, candidate, &st);
        if (looked == -ENOENT) {
            *free = candidate;
            return 0;
        }
        if (looked != 0) return looked;
    }
    return -EEXIST;
}

}  // namespace sorvalen
