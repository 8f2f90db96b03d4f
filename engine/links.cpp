// Symbolic links copied as links, and sources with several names copied once and linked after.
#include <fcntl.h>

#include <cerrno>

#include "engine/links.h"

#include "engine/commit.h"
#include "engine/leftovers.h"
#include "platform/symlinks.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// The commit of a link's copy, settled here on the run's thread when the name was taken.
StepResult CommitLink(RunState& run, JobState& job, const JobItem& item) {
    const StepResult committed = CommitCopy(run.transfer, job);
    return committed == StepResult::NameTaken ? SettleTakenName(run, job, item) : committed;
}

}  // namespace

StepResult CopyLink(RunState& run, JobState& job, const JobItem& item) {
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
    const int made = job.temp.MakeNamed(destinationFolder, [&](const std::string& name) {
        return fs.SymlinkAt(target, destinationFolder, name);
    });
    if (made != 0) {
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
    if (run.transfer.copyMethods.LinkMetadataMayReachTargetOn(fs, job.destinationDevice,
                                                              destinationFolder)) {
        metadata.owner = metadata.attributes = metadata.times = false;
    }
    const MetadataResult kept = CopyLinkMetadata(fs, sourceFolder, job.name, job.source,
                                                 destinationFolder, job.temp.Name(), metadata);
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
    const int readBack = fs.ReadLinkAt(destinationFolder, job.temp.Name(), &copied);
    if (readBack != 0) return SkipJob(run, job, SkipReason::SizeMismatch, {"readlink", -readBack});
    if (copied != target || fs.LstatAt(destinationFolder, job.temp.Name(), &copy) != 0) {
        return SkipJob(run, job, SkipReason::SizeMismatch);
    }
    job.written = {copy.device, copy.inode};
    return CommitLink(run, job, item);
}

StepResult LinkToFirstCopy(RunState& run, JobState& job, const JobItem& item) {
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
    const int made = job.temp.MakeNamed(destinationFolder, [&](const std::string& name) {
        return fs.LinkAt(firstFolder->Fd(), firstName, destinationFolder, name);
    });
    if (made != 0) return StepResult::Continue;  // links refused here: copy it
    // The first copy may have been replaced since; only a link to it is what cp -a gives.
    FileStat linked;
    if (fs.LstatAt(destinationFolder, job.temp.Name(), &linked) != 0 ||
        linked.inode != first->inode) {
        job.temp.Discard(fs);
        return StepResult::Continue;
    }
    job.written = {linked.device, linked.inode};
    // A rename between two names of one file does nothing and says it succeeded: where the
    // destination is already this very file, the new name is given up, never left behind.
    FileStat there;
    if (fs.LstatAt(destinationFolder, job.destinationName, &there) == 0 &&
        there.device == linked.device && there.inode == linked.inode) {
        job.temp.Discard(fs);
        job.outcome = JobOutcome::LinkedToFirstCopy;
        return StepResult::Continue;
    }
    const StepResult committed = CommitLink(run, job, item);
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
