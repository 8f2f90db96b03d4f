// One job of a run on its way from its checks to its release: what its steps share, how each
// step ended and how the job ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/partial_copy.h"
#include "engine/reasons.h"
#include "engine/source_identity.h"
#include "engine/temp_copy.h"
#include "joblist/folder_handles.h"
#include "platform/content_hash.h"
#include "platform/filesystem.h"

namespace sorvalen {

// How a step of a job ended: Continue goes on to the next step; the others end the job's steps,
// but NameTaken: the commit found a file under the destination name, and the run's thread
// decides what happens to it (commit.h), with the verified copy still held.
enum class StepResult { Continue, Done, Skipped, Terminated, NameTaken };

// How a job ended, as its release in list order books it.
enum class JobOutcome {
    Undecided,          // still on its way
    Copied,             // its copy (a file or a link) took the destination name
    LinkedToFirstCopy,  // it became one more name of an earlier copy of the same file
    QuickMoved,         // renamed into place on one file system
    Identical,          // the destination already held a file of the source's size and time
    // Left as it is by the user's rules, which is what was asked for, not a failure:
    NotReplaced,      // "replace only older": the destination is as new as the source or newer
    SkippedAsChosen,  // asked about the existing destination, the user chose Skip
    Skipped,          // given up; skipReason and skipCause tell why
    Terminated,       // cut off: the program is closing
};

struct JobState;

// Where a job's transfer shows how far it got: on the bars, where it is carried out on the run's
// thread, or published for the run's thread, from a worker.
class TransferProgress {
  public:
    virtual ~TransferProgress() = default;
    // After a block: the job's done bytes (jobDoneBytes) of size.
    virtual void Show(const JobState& job, std::int64_t size) = 0;
    // The live speed and remaining time, when they are due; now is a reading of the run's clock
    // the caller has just taken, or nothing to have it read.
    virtual void LiveLabelsWhenDue(const JobState& job, std::optional<std::uint32_t> now) = 0;
    // The copy is being read back from the device.
    virtual void Verifying() = 0;
    // The copy continues a partial copy after its first job.resumedBytes bytes.
    virtual void Resumed(const JobState& job) = 0;
};

// The progress of a job on a worker, published for the run's thread to show: the worker
// writes, the run's thread reads.
struct JobProgress final : TransferProgress {
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> size{0};
    std::atomic<bool> shown{false};          // a position has been published
    std::atomic<bool> verifying{false};      // the copy is being read back
    std::atomic<std::int64_t> resumedAt{0};  // the copy continues a partial copy from here

    void Show(const JobState& job, std::int64_t size) override;
    // The run's thread keeps the labels itself while it waits for the worker.
    void LiveLabelsWhenDue(const JobState&, std::optional<std::uint32_t>) override {}
    void Verifying() override { verifying.store(true, std::memory_order_relaxed); }
    void Resumed(const JobState& job) override;
};

// One job on its way, shared by its steps: each group says which step sets it and which read
// it. On the run's thread, but for its transfer (transfer, verify, commit), which may run on a
// worker: the run's thread touches the job again only once the worker is done with it.
struct JobState {
    // From the row (BeginJob); the destination name changes with the checks (a fitting name) and
    // the decision on an existing destination (a numbered name), and the commit uses the last.
    std::size_t index = 0;
    std::string name;  // the file's name in its source folder
    // Its name in the destination folder: name, a fitting name, or the free "name (2).ext" that
    // keeps both.
    std::string destinationName;
    // What a kept copy's numbered name is made from: name, or the fitting name where the
    // destination refuses name.
    std::string baseName;
    std::string sourcePath;  // for the texts the user reads; calls go by folder and name
    std::string destinationPath;
    bool isMove = false;

    // The two folders, held while they are still the ones that were added; why not, otherwise
    // (OpenJobFolders; read by every later step).
    FolderHandle sourceFolder;
    FolderHandle destinationFolder;
    FolderFailure sourceFolderFailure;
    FolderFailure destinationFolderFailure;

    // The source as seen when the job began (MeasureSource), never following a link, reused by
    // the checks, for the times and by the transfer. A symbolic link is copied as a link.
    int sourceLookResult = -1;
    FileStat source;
    std::int64_t jobBytes = 0;
    // The source, opened and locked by MeasureSource for the transfer, which closes it.
    int sourceFd = -1;
    // Set by MeasureSource where the transfer is to open the source (several jobs at once);
    // cleared by the transfer's open, or by the release of a job that ended before it, which
    // measures the source as the open would have.
    bool sourceOpenDeferred = false;
    // Set by MeasureSource, read and cleared by the transfer: the held source was opened on the
    // strength of that look alone, so it is looked at through its descriptor before a plain read
    // (copy_file_range and clones refuse all but a regular file); its identity is compared at
    // the end of the copy in any case.
    bool sourceUnconfirmed = false;
    // The source's times (PrepareJob), given to the copy by the transfer and the commit.
    bool haveSourceTimes = false;
    FileTimes sourceTimes;
    // The drives (mount points) of the two paths, for the quick move and the statistics.
    std::string sourceDrive;
    std::string destinationDrive;

    // Set by the checks, read by the transfer and the commit.
    std::uint64_t destinationDevice = 0;  // of the destination folder: where the copy is made
    // The destination folder may have a default ACL that a new file inherits.
    bool destinationMayPassOnAcl = true;
    // What the destination's file system asks of the copy, from its kind (FitToDestination): a
    // flush of each copy where syncfs does not reach the storage (FUSE), and the step at which a
    // destination's modification time counts as the source's (the coarser of the two file
    // systems; where the destination's is not known from its kind, also what the destination's
    // own time shows).
    bool syncEachCopy = false;
    std::int64_t timeStep = 1;
    bool inferTimeStep = false;
    // The destination name was made to fit a file system that refuses the source's name (read at
    // the release, which logs it).
    bool nameFitted = false;
    // Read by the decision on an existing destination: an earlier job of this run put a file
    // under this very name, which an inode number made up per name (FUSE) cannot show; or under
    // a name that folds to it where letter case folds.
    bool nameWrittenByRun = false;
    bool caseCollision = false;

    // Set by the decision on an existing destination (existing_destination.h), at the checks or
    // at a commit that found the name taken; read by the transfer and the commit.
    bool destinationIsFolder = false;  // the destination path names a folder: the copy refuses it
    // The number of names of an existing destination file (0 when there is none); the parallel
    // run lets a job that changes other names' link count go alone.
    std::uint64_t destinationLinks = 0;
    // The commit replaces the existing destination, which passed the overwrite rules.
    bool destinationExists = false;
    // The copy goes beside an existing destination under a new name, never replacing anything;
    // a commit that finds that name taken takes the next one.
    bool keepBoth = false;

    // The transfer's: the copy from its creation to its name (commit) or its removal.
    TempCopy temp;
    // A large file's copy under its partial copy's name, with its record (resume.h).
    PartialCopy partial;
    // The bytes of a partial copy that an earlier run left on the device and this one continues
    // after: not written again, and not counted on the bars (the transfer's; the run's thread
    // reads it once the job is released).
    std::int64_t resumedBytes = 0;
    std::uint32_t jobStartTick = 0;
    std::uint32_t jobEndTick = 0;
    // How long the copy loop (or the clone) took: what the file's bytes cost, apart from the
    // work every file takes whatever its size (read at the release, for the remaining time).
    std::uint32_t loopTicks = 0;
    std::int64_t jobDoneBytes = 0;  // on the bars: the copy, and its read-back
    // The hash of the bytes read from the source, when the run hashes its copies; the source of a
    // clone is read for it afterwards (sourceUnread).
    std::unique_ptr<ContentHash> hash;
    bool sourceUnread = false;
    // The copy shares the source's extents (a clone): its flush has none of its data to write.
    bool cloned = false;
    // With verification: the hash of the copy read back from the device, and how far it got.
    std::unique_ptr<ContentHash> copyHash;
    std::int64_t verifiedTo = 0;
    std::optional<Hash128> digest;  // once the content is hashed (and verified, where asked)
    // What the copy could not keep on its destination (MetadataLost bits), for the release.
    std::uint8_t metadataLost = 0;
    // The file the job put under its destination name (st_dev, st_ino), once it is there; the
    // release books it as written by this run.
    std::pair<std::uint64_t, std::uint64_t> written{0, 0};

    // How the job ended, kept for its release in list order; why, when it was skipped.
    JobOutcome outcome = JobOutcome::Undecided;
    SkipReason skipReason = SkipReason::Unexpected;
    SkipCause skipCause;
    // The job's JobStarted event has gone out (the run's thread only).
    bool announced = false;
    // Set by whoever carries out the transfer (the run's thread or a worker), for its length:
    // the block buffer of that thread, and where the job's progress is shown.
    char* buffer = nullptr;
    TransferProgress* progress = nullptr;
};

// Sets how the job ended from the result of its last step, where the step did not say itself:
// a skip, the program closing, or (for a step that ended it well) its copy in place. Never
// NameTaken: the run's thread settles that first.
void SettleOutcome(JobState& job, StepResult result);

// True when the job transferred nothing (a quick move, a new name of an earlier copy, an
// identical destination): it leaves the byte total instead of adding to the done bytes.
inline bool LeftTheTotal(const JobState& job) {
    return job.outcome == JobOutcome::QuickMoved || job.outcome == JobOutcome::LinkedToFirstCopy ||
           job.outcome == JobOutcome::Identical || job.outcome == JobOutcome::NotReplaced ||
           job.outcome == JobOutcome::SkippedAsChosen;
}

// True when the job wrote nothing and left its destination as it was (an identical file, or one
// the user's rules keep): it is done, and its row leaves the list.
inline bool LeftAlone(JobOutcome outcome) {
    return outcome == JobOutcome::Identical || outcome == JobOutcome::NotReplaced ||
           outcome == JobOutcome::SkippedAsChosen;
}

}  // namespace sorvalen
