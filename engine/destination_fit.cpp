#include "engine/destination_fit.h"
#include "engine/existing_destination.h"

#include <algorithm>
#include <cerrno>

#include "engine/checks.h"
#include "toolkit/case_fold.h"
#include "toolkit/windows_names.h"

namespace sorvalen {

namespace {

constexpr std::int64_t kNanos = 1'000'000'000;

std::int64_t Nanos(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanos + time.tv_nsec;
}

// True when another entry of the source folder has the name: a fitted name never takes the
// name of a file that the same folder copies under its own.
bool SourceFolderHolds(RunState& run, const JobState& job, const std::string& name) {
    FileStat st;
    return run.ctx.fs.LstatAt(job.sourceFolder->Fd(), name, &st) == 0;
}

// The job's name, where its destination refuses it: skipped with exact names, otherwise given
// the fitting name, numbered as a kept copy is where another job of the run or another file of
// the source folder has that name.
StepResult FitName(RunState& run, JobState& job, const FileSystemDescription& to) {
    const bool reserved = to.kind == FileSystemKind::Ntfs;
    const NameMisfit misfit = WindowsNameMisfit(job.destinationName, reserved);
    if (misfit == NameMisfit::None) return StepResult::Continue;
    if (run.ctx.options.exactNames) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated,
                       {nullptr, 0, NameMisfitNote(misfit)});
    }
    const std::string fitted = FittingWindowsName(job.destinationName, reserved);
    job.baseName = fitted;
    const FolderId folder = job.destinationFolder->Id();
    const auto taken = [&](const std::string& name) {
        return run.fileSystems.FindClaim(folder, FoldCase(name)) != nullptr ||
               SourceFolderHolds(run, job, name);
    };
    std::string name = fitted;
    for (int number = 2; taken(name); ++number) {
        if (number > kMaxKeptCopies) {
            return SkipJob(run, job, SkipReason::DestinationNotCreated,
                           {nullptr, 0, NameMisfitNote(misfit)});
        }
        name = NumberedName(fitted, number);
    }
    RenameDestination(job, name);
    job.nameFitted = true;
    return StepResult::Continue;
}

// Whether the held folder folds letter case, where its kind does not say: a name that folds to
// one the run wrote there (other) is looked up; found, and not listed under this very name, it
// was found by folding.
bool LookWhetherFolds(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    const int folder = job.destinationFolder->Fd();
    FileStat st;
    if (fs.LstatAt(folder, job.destinationName, &st) != 0) return false;
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(folder, &entries) != 0) return true;  // unsure: never replace
    return std::none_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
        return entry.name == job.destinationName;
    });
}

// The names of the run in the destination folder: the job claims its name; an earlier job's
// file under the same name, or under a name that folds to it where case folds, is one the run
// wrote and never replaces.
void ClaimName(RunState& run, JobState& job) {
    DestinationFileSystems& names = run.fileSystems;
    const FolderId folder = job.destinationFolder->Id();
    const std::string folded = FoldCase(job.destinationName);
    DestinationFileSystems::Claim* claim = names.FindClaim(folder, folded);
    if (claim != nullptr && !claim->written && run.finishEarlierJobs) {
        // The earlier job may still be on its way: what it left decides.
        run.finishEarlierJobs();
        claim = names.FindClaim(folder, folded);
    }
    if (claim == nullptr || !claim->written) {
        names.SetClaim(folder, folded, job.destinationName, job.index);
        return;
    }
    if (claim->name == job.destinationName) {
        // The same name left as it was by an earlier job: this job decides on it as usual.
        if (claim->leftAlone) {
            names.SetClaim(folder, folded, job.destinationName, job.index);
        } else {
            job.nameWrittenByRun = true;
        }
        return;
    }
    std::optional<bool> folds = names.FoldsCase(folder, job.destinationDevice);
    if (!folds) {
        folds = LookWhetherFolds(run, job);
        names.LearnFoldsCase(folder, *folds);
    }
    if (*folds) {
        job.caseCollision = true;
    } else {
        names.SetClaim(folder, folded, job.destinationName, job.index);
    }
}

}  // namespace

bool SameModifyTime(const timespec& destination, const timespec& source, std::int64_t step) {
    const std::int64_t difference = Nanos(destination) - Nanos(source);
    return difference < step && -difference < step;
}

bool NotOlderThan(const timespec& destination, const timespec& source, std::int64_t step) {
    return Nanos(destination) > Nanos(source) - step;
}

std::int64_t StepShownBy(const timespec& time) {
    if (time.tv_nsec == 0) return kNanos;
    for (std::int64_t step = kNanos / 10; step > 1; step /= 10) {
        if (time.tv_nsec % step == 0) return step;
    }
    return 1;
}

StepResult FitToDestination(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    const FileSystemDescription& to =
        run.fileSystems.Describe(fs, job.destinationDevice, job.destinationFolder->Fd());
    const FileSystemDescription& from =
        run.fileSystems.Describe(fs, job.sourceFolder->Id().device, job.sourceFolder->Fd());
    job.syncEachCopy = to.userSpace;
    const std::int64_t toStep = TimeStepOf(to.kind);
    job.timeStep = std::max<std::int64_t>({1, toStep, TimeStepOf(from.kind)});
    // A user-space server keeps what its own storage keeps (exfat-fuse: whole seconds).
    job.inferTimeStep = toStep == 0 || to.userSpace;

    if (to.maxFileSize > 0 && job.source.isRegular && job.source.size > to.maxFileSize) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated,
                       {nullptr, 0,
                        "the file is larger than the destination file system can hold "
                        "(4 GiB - 1 byte)"});
    }
    if (HasWindowsNames(to.kind)) {
        const StepResult fitted = FitName(run, job, to);
        if (fitted != StepResult::Continue) return fitted;
    }
    if (run.fileSystems.KeepsNames(job.destinationDevice)) ClaimName(run, job);
    return StepResult::Continue;
}

}  // namespace sorvalen
