// A large file's copy continued from the partial copy a run cut off left.
#include "engine/resume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <set>

#include "engine/leftovers.h"
#include "engine/resume_record.h"
#include "engine/verify.h"

namespace sorvalen {

namespace {

// The existing partial copy name, open and locked: its descriptor, -ENOENT when there is none,
// -EWOULDBLOCK while another run holds it, or another negative errno (it is no copy of ours).
int OpenExistingPartial(FileSystem& fs, int folderFd, const std::string& name) {
    const int fd = fs.OpenOwnFileAt(folderFd, name);
    if (fd < 0) return fd;
    const int locked = fs.LockExclusive(fd);
    FileStat st;
    if (locked == 0 && fs.Fstat(fd, &st) == 0 && st.links > 0) return fd;
    fs.Close(fd);
    // A clean-up that removed it while this run waited for the lock leaves the name free.
    return locked != 0 ? locked : -ENOENT;
}

// A new partial copy name, readable by nobody else, locked; or the negative errno.
int CreatePartial(FileSystem& fs, int folderFd, const std::string& name) {
    const int fd = fs.CreateExclusiveAt(folderFd, name, 0600);
    if (fd < 0) return fd;
    const int locked = fs.LockExclusive(fd);
    FileStat made;
    if (locked == 0 && fs.Fstat(fd, &made) == 0 && made.links > 0) return fd;
    fs.Close(fd);
    fs.UnlinkAt(folderFd, name);
    return locked != 0 ? locked : -ENOENT;
}

// What the record of the job's copy begins with: its source and destination, no part yet.
ResumeRecord NewRecord(const TransferRun& run, const JobState& job) {
    ResumeRecord record;
    record.source = SourceIdentity::Of(job.source);
    record.sourcePath = job.sourcePath;
    record.destinationName = job.destinationName;
    record.partSize = run.options.resumePartSize;
    return record;
}

RecordStore StoreOf(FileSystem& fs, const JobState& job) {
    // Where a FUSE server writes the copy, the server's own flush is all there is.
    return RecordStore{fs, job.destinationFolder->Fd(), job.temp.Fd(), job.partial.RecordName(),
                       /*flushAttribute=*/job.syncEachCopy};
}

// Puts the copy's data on its device, then records its finished parts. The failed call, or none.
SkipCause RecordFinishedParts(FileSystem& fs, JobState& job) {
    const SkipCause unwritten = PutOnDevice(fs, job);
    if (unwritten.operation != nullptr) return unwritten;
    job.partial.RecordFlushedParts(StoreOf(fs, job), std::time(nullptr));
    return {};
}

// True when the record describes a copy of this very source for this destination, in parts of
// the run's size, and no more of it than the partial copy holds.
bool RecordFits(const TransferRun& run, const JobState& job, const ResumeRecord& record,
                std::int64_t partialSize) {
    return record.source == SourceIdentity::Of(job.source) &&
           record.destinationName == job.destinationName &&
           record.partSize == run.options.resumePartSize && record.OnDevice() <= partialSize &&
           record.OnDevice() <= job.source.size;
}

// The copy starts over: what the partial copy held, and its record, go; the copy keeps its name
// and lock, readable by nobody else again.
StepResult StartOver(TransferRun& run, JobState& job) {
    FileSystem& fs = run.fs;
    RemoveRecord(StoreOf(fs, job));
    const int result = fs.Truncate(job.temp.Fd(), 0);
    if (result != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {"ftruncate", -result});
    // A cut during its last steps may have given it the source's mode; a file system without
    // modes (FAT, exFAT) refuses, and has nothing to take back.
    fs.ChangeMode(job.temp.Fd(), 0600);
    job.partial.Begin(job.partial.Name(), NewRecord(run, job), RecordPlace::Unknown);
    return StepResult::Continue;
}

// How many of the record's parts the partial copy still holds, read back from its device: those
// before the first that differs. The bytes of those parts go into the copy's hash where the run
// verifies; *failed holds a failed read.
std::size_t GoodParts(TransferRun& run, JobState& job, const ResumeRecord& record,
                      SkipCause* failed) {
    FileSystem& fs = run.fs;
    const int fd = job.temp.Fd();
    // What a cut-off run wrote may still be in the memory: on the device first, then out of
    // the memory, so that the parts are read from where they would be after a power cut.
    const int synced = fs.DataSync(fd);
    if (synced != 0) {
        *failed = {"fdatasync", -synced};
        return 0;
    }
    fs.DropCachedPages(fd);
    PartHash hash;
    std::size_t good = 0;
    for (; good < record.parts.size() && !Terminating(run); ++good) {
        hash.Reset();
        const std::int64_t from = static_cast<std::int64_t>(good) * record.partSize;
        const std::int64_t to = from + record.partSize;
        for (std::int64_t offset = from; offset < to;) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(run.bufferSize), to - offset));
            const ssize_t got = fs.ReadAt(fd, job.buffer, want, offset);
            if (got < 0) *failed = {"read", static_cast<int>(-got)};
            if (got <= 0) return good;
            hash.Update(job.buffer, static_cast<std::size_t>(got));
            if (job.copyHash) job.copyHash->Update(job.buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        if (hash.Digest() != record.parts[good]) break;
    }
    return good;
}

// The source's first bytes, which the copy keeps, go into the source's hash where the run hashes
// its copies: read now, since they are not copied. False with *failed on a failed read.
bool HashKeptSource(TransferRun& run, JobState& job, std::int64_t end, SkipCause* failed) {
    if (!job.hash) return true;
    for (std::int64_t offset = 0; offset < end;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(run.bufferSize), end - offset));
        const ssize_t got = run.fs.ReadAt(job.sourceFd, job.buffer, want, offset);
        if (got <= 0) {
            *failed = got < 0 ? SkipCause{"read", static_cast<int>(-got)}
                              : SkipCause{"read", 0, "the source ended early"};
            return false;
        }
        job.hash->Update(job.buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}

// Puts both files at the end of what the copy keeps, with nothing after it in the copy.
int PositionAt(FileSystem& fs, JobState& job, std::int64_t at, const char** call) {
    *call = "ftruncate";
    const int truncated = fs.Truncate(job.temp.Fd(), at);
    if (truncated != 0) return truncated;
    *call = "lseek";
    for (const int fd : {job.temp.Fd(), job.sourceFd}) {
        const std::int64_t sought = fs.Seek(fd, at, SEEK_SET);
        if (sought < 0) return static_cast<int>(sought);
    }
    return 0;
}

// Before a byte of the source is read: the held source must be the regular file looked at.
bool ConfirmSource(FileSystem& fs, JobState& job, SkipCause* replaced) {
    if (!job.sourceUnconfirmed) return true;
    OpenedFile opened;
    opened.fd = job.sourceFd;
    if (!ConfirmOpenedFile(fs, job.source, &opened)) {
        *replaced = {opened.call, opened.error, opened.note};
        return false;
    }
    job.sourceUnconfirmed = false;
    return true;
}

// Continues the copy after the good parts of record.
StepResult ContinueAfter(TransferRun& run, JobState& job, ResumeRecord record) {
    SkipCause failed;
    if (!ConfirmSource(run.fs, job, &failed)) {
        return SkipJob(run, job, SkipReason::SourceNotReadable, failed);
    }
    const std::size_t good = GoodParts(run, job, record, &failed);
    if (failed.operation != nullptr) return SkipJob(run, job, SkipReason::ReadWriteError, failed);
    if (Terminating(run)) {
        ReleaseJobFiles(run.fs, job);
        return StepResult::Terminated;
    }
    // A first part that differs says the partial copy is not what its record claims.
    if (good == 0) {
        if (job.copyHash) job.copyHash->Reset();
        return StartOver(run, job);
    }
    if (good < record.parts.size() && job.copyHash) {
        // The hash took the part that differs too: the verification reads the whole copy.
        job.copyHash->Reset();
    } else if (job.copyHash) {
        job.verifiedTo = static_cast<std::int64_t>(good) * record.partSize;
    }
    record.parts.resize(good);
    const std::int64_t at = record.OnDevice();
    if (!HashKeptSource(run, job, at, &failed)) {
        return SkipJob(run, job, SkipReason::ReadWriteError, failed);
    }
    const char* call = nullptr;
    const int positioned = PositionAt(run.fs, job, at, &call);
    if (positioned != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {call, -positioned});
    // The source's path and the destination as this run knows them.
    record.sourcePath = job.sourcePath;
    job.partial.Begin(job.partial.Name(), std::move(record), RecordPlace::Unknown);
    job.resumedBytes = at;
    job.progress->Resumed(job);
    return StepResult::Continue;
}

}  // namespace

bool WritesPartialCopy(const TransferRun& run, const JobState& job) {
    return run.options.resume && run.options.resumePartSize > 0 &&
           job.source.size >= std::max<std::int64_t>(run.options.resumeThreshold, 1) &&
           job.destinationFolder && !job.destinationIsFolder;
}

bool OpenPartialCopy(TransferRun& run, JobState& job) {
    if (!WritesPartialCopy(run, job)) return false;
    FileSystem& fs = run.fs;
    const int folder = job.destinationFolder->Fd();
    std::string name = PartialCopyName(job.destinationName);
    int fd = OpenExistingPartial(fs, folder, name);
    if (fd == -ENOENT) fd = CreatePartial(fs, folder, name);
    // Held by another run, or no copy of ours under the name: the usual temporary copy.
    if (fd < 0) return false;
    job.temp.AdoptNamed(fd, folder, name);
    job.partial.Begin(std::move(name), NewRecord(run, job), RecordPlace::Unknown);
    return true;
}

StepResult ContinuePartialCopy(TransferRun& run, JobState& job) {
    job.resumedBytes = 0;
    if (!job.partial.Active()) return StepResult::Continue;
    FileSystem& fs = run.fs;
    FileStat partial;
    const int looked = fs.Fstat(job.temp.Fd(), &partial);
    if (looked != 0) return SkipJob(run, job, SkipReason::ReadWriteError, {"fstat", -looked});
    ResumeRecord record;
    const bool recorded = ReadRecord(StoreOf(fs, job), &record);
    if (!recorded && partial.size == 0) return StepResult::Continue;  // a new partial copy
    if (!recorded || !RecordFits(run, job, record, partial.size) || record.parts.empty()) {
        return StartOver(run, job);
    }
    return ContinueAfter(run, job, std::move(record));
}

bool RecordPartialProgress(TransferRun& run, JobState& job, SkipCause* fault) {
    if (!job.partial.Active()) return true;
    const std::uint32_t tick = run.clock.TickCount();
    if (!job.partial.RecordDue(tick, run.options.resumeRecordEveryMs)) return true;
    const SkipCause unwritten = RecordFinishedParts(run.fs, job);
    job.partial.RecordedAt(tick);
    if (unwritten.operation == nullptr) return true;
    *fault = unwritten;
    return false;
}

void DropRecordAttribute(FileSystem& fs, JobState& job) {
    if (!job.partial.Active() || job.temp.Fd() < 0) return;
    fs.RemoveAttribute(AttributeTarget{job.temp.Fd()}, kRecordAttribute);
}

void FinishPartialCopy(FileSystem& fs, JobState& job) {
    if (!job.partial.Active()) return;
    RemoveRecordFile(fs, job.destinationFolder->Fd(), job.partial.RecordName());
    job.partial.End();
}

void ReleasePartialCopy(FileSystem& fs, JobState& job) {
    if (!job.partial.Active()) return;
    // Parts finished since the last record (which a fast device writes only now and then) count
    // for the next run too, where the copy can still be flushed: after a Stop, say.
    if (job.partial.keep && job.partial.HasUnrecordedParts() &&
        job.temp.state() == TempCopy::State::Named && job.temp.Fd() >= 0) {
        RecordFinishedParts(fs, job);
    }
    const bool named = job.temp.state() == TempCopy::State::Named ||
                       job.temp.state() == TempCopy::State::ClosedLocked;
    if (named && job.partial.keep && !job.partial.Record().parts.empty()) {
        job.temp.Abandon(fs);
    } else if (named) {
        RemoveRecord(StoreOf(fs, job));
    }
    job.partial.End();
}

void RemoveUnusedPartialCopy(FileSystem& fs, const RunOptions& options, const JobState& job) {
    // Only large files ever have one; their name says where it would be.
    if (!job.destinationFolder ||
        job.source.size < std::max<std::int64_t>(options.resumeThreshold, 1)) {
        return;
    }
    const int folder = job.destinationFolder->Fd();
    const std::string name = PartialCopyName(job.destinationName);
    const int fd = OpenExistingPartial(fs, folder, name);
    if (fd < 0) return;  // none, or a live run's
    ResumeRecord record;
    if (ReadRecord(RecordStore{fs, folder, fd, PartialRecordName(name)}, &record) &&
        record.sourcePath == job.sourcePath) {
        RemovePartialCopy(fs, folder, fd, name);
    }
    fs.Close(fd);
}

bool KeepsPartialCopy(SkipReason reason) {
    switch (reason) {
        // What the partial copy holds is not the source's, or not of this source: of no use.
        case SkipReason::SourceFileMissing:
        case SkipReason::SourceNotReadable:
        case SkipReason::SourceModified:
        case SkipReason::SizeMismatch:
        case SkipReason::ContentDiffers:
        // The user's rules keep the destination as it is: the copy is not wanted.
        case SkipReason::DestinationExists:
        case SkipReason::Unexpected:
            return false;
        default:
            // The row stays in the list to be run again (a failing device, a file given up for
            // now): the work done is kept for it.
            return true;
    }
}

namespace {

// Removes the partial copies in a held folder whose records name one of sources.
void RemovePartialCopiesOf(FileSystem& fs, int folderFd, const std::set<std::string>& sources) {
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(folderFd, &entries) != 0) return;
    for (const FolderEntry& entry : entries) {
        if (entry.isFolder || !IsPartialCopyName(entry.name)) continue;
        const int fd = OpenExistingPartial(fs, folderFd, entry.name);
        if (fd < 0) continue;  // a live run's, or none of ours
        ResumeRecord record;
        if (ReadRecord(RecordStore{fs, folderFd, fd, PartialRecordName(entry.name)}, &record) &&
            sources.count(record.sourcePath) > 0) {
            RemovePartialCopy(fs, folderFd, fd, entry.name);
        }
        fs.Close(fd);
    }
}

}  // namespace

void RemovePartialCopies(FileSystem& fs, const JobList& list,
                         const std::vector<std::size_t>& rows) {
    // The sources of the rows, per destination folder: one look into each folder.
    std::map<const ListFolder*, std::set<std::string>> byFolder;
    for (const std::size_t row : rows) {
        if (row >= list.Count()) continue;
        const JobItem& item = list.Row(row);
        const SharedFolder& folder = item.SharedDestinationFolder();
        if (folder && !folder->path.empty()) byFolder[folder.get()].insert(item.SourcePath());
    }
    for (const auto& [folder, sources] : byFolder) {
        const int fd = fs.OpenFolder(folder->path);
        if (fd < 0) continue;
        FileStat held;
        // Only the very folder that was added: another one put under its name holds nothing of
        // these rows.
        if (fs.Fstat(fd, &held) == 0 && (!folder->id.Known() || FolderId::Of(held) == folder->id)) {
            RemovePartialCopiesOf(fs, fd, sources);
        }
        fs.Close(fd);
    }
}

}  // namespace sorvalen
