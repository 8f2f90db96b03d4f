// Symbolic links copied as links, and sources with several names copied once and linked after.
#include <fcntl.h>

#include <cerrno>

#include "engine/run_state.h"
#include "platform/symlinks.h"

namespace sorvalen {

namespace {

// Creates a temporary name in the destination folder by create(name); -EEXIST tries another.
template <typename Create>
bool MakeTemporaryName(RunState& run, JobState& job, const std::string& folder, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TempName(folder);
        const int made = create(name);
        if (made == 0) {
            job.tempPath = name;
            return true;
        }
        if (made != -EEXIST) return false;
    }
    (void)run;
    return false;
}

}  // namespace

StepResult CopyLink(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    job.jobStartTick = run.ctx.clock.TickCount();
    if (job.destinationIsFolder) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"rename", EISDIR});
    }
    std::string target;
    const int read = fs.ReadLink(job.sourcePath, &target);
    if (read != 0) return SkipJob(run, job, SkipReason::SourceNotReadable, {"readlink", -read});
    const std::string folder = job.destinationPath.substr(0, job.destinationPath.rfind('/') + 1);
    int made = 0;
    if (!MakeTemporaryName(run, job, folder, [&](const std::string& name) {
            return made = fs.Symlink(target, name);
        })) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"symlink", -made});
    }
    // Owner, attributes and (with file dates) times of the link itself; an I/O error fails it.
    LinkMetadataOptions metadata;
    metadata.times = run.ctx.options.copyFileDate;
    const MetadataResult kept =
        CopyLinkMetadata(AT_FDCWD, job.sourcePath, job.source, AT_FDCWD, job.tempPath, metadata);
    if (kept.error != 0) {
        return SkipJob(run, job, SkipReason::ReadWriteError, {"metadata", -kept.error});
    }
    job.jobEndTick = run.ctx.clock.TickCount();

    // The verification of a link: the source is still the link that was read, and the copy holds
    // its very text.
    FileStat now;
    std::string copied;
    if (fs.Lstat(job.sourcePath, &now) != 0 || !now.isSymlink ||
        !(SourceIdentity::Of(now) == SourceIdentity::Of(job.source))) {
        return SkipJob(run, job, SkipReason::SourceModified);
    }
    if (fs.ReadLink(job.tempPath, &copied) != 0 || copied != target) {
        return SkipJob(run, job, SkipReason::SizeMismatch);
    }
    return CommitCopy(run, job);
}

StepResult LinkToFirstCopy(RunState& run, JobState& job) {
    if (!job.source.isRegular) return StepResult::Continue;
    const HardLinkMap::Copy* first = run.firstCopies.Find(job.source, job.destinationDevice);
    if (first == nullptr || first->path == job.destinationPath) return StepResult::Continue;

    FileSystem& fs = run.ctx.fs;
    const std::string folder = job.destinationPath.substr(0, job.destinationPath.rfind('/') + 1);
    if (!MakeTemporaryName(run, job, folder,
                           [&](const std::string& name) { return fs.Link(first->path, name); })) {
        job.tempPath.clear();
        return StepResult::Continue;  // links refused here: copy it
    }
    // The first copy may have been replaced since; only a link to it is what cp -a gives.
    FileStat linked;
    if (fs.Lstat(job.tempPath, &linked) != 0 || linked.inode != first->inode) {
        fs.Unlink(job.tempPath);
        job.tempPath.clear();
        return StepResult::Continue;
    }
    const StepResult committed = CommitCopy(run, job);
    if (committed != StepResult::Continue) return committed;
    // Nothing is transferred: like a quick move, the job leaves the byte total.
    job.leftTotal = true;
    job.linkedToFirstCopy = true;
    return StepResult::Continue;
}

void RememberFirstCopy(RunState& run, const JobState& job) {
    if (!job.source.isRegular || job.source.links < 2 || job.linkedToFirstCopy) return;
    FileStat copy;
    if (run.ctx.fs.Lstat(job.destinationPath, &copy) != 0) return;
    run.firstCopies.Remember(job.source, job.destinationPath, copy.device, copy.inode);
}

}  // namespace sorvalen
