// The decision on an existing destination file, and the numbered names of kept copies.
#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/existing_destination.h"

#include "engine/destination_fit.h"
#include "engine/jobs.h"

namespace sorvalen {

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

}  // namespace

// A destination name that is there: a folder is refused when the copy is made; the source file
// itself (a hard link, or a link to it) is never written, never deleted (only looked at, where a
// link leads); any other file goes through the conflict step.
StepResult DecideOnExistingDestination(RunState& run, JobState& job, const JobItem& item,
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

StepResult DecideOnTakenName(RunState& run, JobState& job, const JobItem& item) {
    FileStat destination;
    if (run.ctx.fs.LstatAt(job.destinationFolder->Fd(), job.destinationName, &destination) != 0) {
        return StepResult::Continue;  // gone again: the commit tries once more
    }
    const StepResult result = DecideOnExistingDestination(run, job, item, destination);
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

bool DestinationKnownFree(RunState& run, JobState& job) {
    // A file found there after all is handed back by the commit to this thread's decision, in
    // list order, as if the look had found it: the look is only worth its round trip where the
    // listing cannot tell.
    const bool free =
        run.destinationNames.KnownFree(run.ctx.fs, *job.destinationFolder, job.destinationName);
    return free && job.source.isRegular && job.source.links == 1 &&
           !(job.isMove && job.sourceDrive == job.destinationDrive);
}

void RenameDestination(JobState& job, const std::string& name) {
    job.destinationPath =
        job.destinationPath.substr(0, job.destinationPath.size() - job.destinationName.size()) +
        name;
    job.destinationName = name;
}

namespace {

// The compressions a tar archive's name carries after ".tar", as tar and the file managers know
// them (compared without case).
constexpr std::string_view kTarCompressions[] = {"gz",   "tgz", "bz2", "xz", "zst", "lz",
                                                 "lzma", "lz4", "lzo", "z",  "br",  "sz"};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Where the extension of name begins: its last dot, or ".tar" before a known compression, so
// that "photo.tar.gz" stays an archive; a leading dot starts a hidden name, not an extension.
std::size_t ExtensionStart(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name.size();
    const std::string_view outer = std::string_view(name).substr(dot + 1);
    constexpr std::string_view kTar = ".tar";
    if (dot > kTar.size() &&
        EqualsIgnoringAsciiCase(std::string_view(name).substr(dot - kTar.size(), kTar.size()),
                                kTar)) {
        for (std::string_view known : kTarCompressions) {
            if (EqualsIgnoringAsciiCase(outer, known)) return dot - kTar.size();
        }
    }
    return dot;
}

}  // namespace

std::string NumberedName(const std::string& name, int number) {
    const std::size_t split = ExtensionStart(name);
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
