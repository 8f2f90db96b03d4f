// Symbolic links copied as links, and sources with several names copied once and linked after.
#include <fcntl.h>

#include <cerrno>

#include "engine/links.h"

#include "engine/leftovers.h"
#include "engine/transfer.h"
#include "platform/symlinks.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// Creates a temporary name in the held folder by create(name); -EEXIST tries another. *made
// receives the last answer.
template <typename Create>
bool MakeTemporaryName(JobState& job, Create create, int* made) {
    std::string name;
    *made = TakeTemporaryName(create, &name);
    if (*made == 0) job.tempName = name;
    return *made == 0;
}

}  // namespace

StepResult CopyLink(RunState& run, JobState& job) {
    FileSystem& fs = run.ctx.fs;
    job.jobStartTick = run.ctx.clock.TickCount();
    if (job.destinationIsFolder) {
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"rename", EISDIR});
    }
    const int sourceFolder = job.sourceFolder->Fd();
    const int destinationFolder = job.destinationFolder->Fd();
    std::string target;
    const int read = fs.ReadLinkAt(sourceFolder, job.name, &target);
    if (read != 0) return SkipJob(run, job, SkipReason::SourceNotReadable, {"readlink", -read});
    int made = 0;
    if (!MakeTemporaryName(
            job,
            [&](const std::string& name) { return fs.SymlinkAt(target, destinationFolder, name); },
            &made)) {
        // FAT and exFAT have no symbolic links (ENOSYS through FUSE, EPERM in the kernel).
        const bool none = made == -ENOSYS || made == -EPERM || made == -EOPNOTSUPP;
        if (none) {
            return SkipJob(run, job, SkipReason::DestinationNotCreated,
                           {nullptr, 0, "the destination file system cannot hold symbolic links"});
        }
        return SkipJob(run, job, SkipReason::DestinationNotCreated, {"symlink", -made});
    }
    // Owner, attributes and (with file dates) times of the link itself; an I/O error fails it.
    // Where such a change may be carried out on what the link points to (a user-space file
    // system such as sshfs), the link keeps only its text: the target, which may lie anywhere,
    // is never touched.
    LinkMetadataOptions metadata;
    metadata.times = run.ctx.options.copyFileDate;
    if (run.copyMethods.LinkMetadataMayReachTargetOn(fs, job.destinationDevice,
                                                     destinationFolder)) {
        metadata.owner = metadata.attributes = metadata.times = false;
    }
    const MetadataResult kept = CopyLinkMetadata(fs, sourceFolder, job.name, job.source,
                                                 destinationFolder, job.tempName, metadata);
    if (kept.error != 0) {
        return SkipJob(run, job, SkipReason::ReadWriteError, {"metadata", -kept.error});
    }
    job.jobEndTick = run.ctx.clock.TickCount();

    // The verification of a link: the source is still the link that was read, and the copy holds
    // its very text.
    FileStat now;
    std::string copied;
    if (fs.LstatAt(sourceFolder, job.name, &now) != 0 || !now.isSymlink ||
        !(SourceIdentity::Of(now) == SourceIdentity::Of(job.source))) {
        return SkipJob(run, job, SkipReason::SourceModified);
    }
    FileStat copy;
    // A copy that cannot be read back cannot be shown to hold the text: the call says why.
    const int readBack = fs.ReadLinkAt(destinationFolder, job.tempName, &copied);
    if (readBack != 0) return SkipJob(run, job, SkipReason::SizeMismatch, {"readlink", -readBack});
    if (copied != target || fs.LstatAt(destinationFolder, job.tempName, &copy) != 0) {
        return SkipJob(run, job, SkipReason::SizeMismatch);
    }
    job.written = {copy.device, copy.inode};
    return CommitCopy(run, job);
}

StepResult LinkToFirstCopy(RunState& run, JobState& job) {
    if (!job.source.isRegular) return StepResult::Continue;
    const HardLinkMap::Copy* first = run.firstCopies.Find(job.source, job.destinationDevice);
    if (first == nullptr || first->path == job.destinationPath) return StepResult::Continue;
    // The first copy's folder, held again only while it is still the folder it was made in.
    const auto folder = run.firstCopyFolders.find(ExtractFilePath(first->path));
    if (folder == run.firstCopyFolders.end()) return StepResult::Continue;
    const FolderHandle firstFolder = run.folders.Open(folder->second);
    if (!firstFolder) return StepResult::Continue;

    FileSystem& fs = run.ctx.fs;
    const int destinationFolder = job.destinationFolder->Fd();
    const std::string firstName = ExtractFileName(first->path);
    int made = 0;
    if (!MakeTemporaryName(
            job,
            [&](const std::string& name) {
                return fs.LinkAt(firstFolder->Fd(), firstName, destinationFolder, name);
            },
            &made)) {
        job.tempName.clear();
        return StepResult::Continue;  // links refused here: copy it
    }
    // The first copy may have been replaced since; only a link to it is what cp -a gives.
    FileStat linked;
    if (fs.LstatAt(destinationFolder, job.tempName, &linked) != 0 || linked.inode != first->inode) {
        fs.UnlinkAt(destinationFolder, job.tempName);
        job.tempName.clear();
        return StepResult::Continue;
    }
    job.written = {linked.device, linked.inode};
    // A rename between two names of one file does nothing and says it succeeded: where the
    // destination is already this very file, the new name is given up, never left behind.
    FileStat there;
    if (fs.LstatAt(destinationFolder, job.destinationName, &there) == 0 &&
        there.device == linked.device && there.inode == linked.inode) {
        fs.UnlinkAt(destinationFolder, job.tempName);
        job.tempName.clear();
        job.outcome = JobOutcome::LinkedToFirstCopy;
        return StepResult::Continue;
    }
    const StepResult committed = CommitCopy(run, job);
    if (committed != StepResult::Continue) return committed;
    // Nothing is transferred: like a quick move, the job leaves the byte total.
    job.outcome = JobOutcome::LinkedToFirstCopy;
    return StepResult::Continue;
}

void RememberFirstCopy(RunState& run, const JobState& job) {
    if (!job.source.isRegular || job.source.links < 2 ||
        job.outcome == JobOutcome::LinkedToFirstCopy) {
        return;
    }
    FileStat copy;
    if (!job.destinationFolder ||
        run.ctx.fs.LstatAt(job.destinationFolder->Fd(), job.destinationName, &copy) != 0) {
        return;
    }
    run.firstCopies.Remember(job.source, job.destinationPath, copy.device, copy.inode);
}

}  // namespace sorvalen
