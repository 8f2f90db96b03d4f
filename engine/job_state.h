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

#include "engine/reasons.h"
#include "joblist/folder_handles.h"
#include "platform/content_hash.h"
#include "platform/filesystem.h"

namespace sorvalen {

// How a step of a job ended: Continue goes on to the next step; the others end the job's steps.
enum class StepResult { Continue, Done, Skipped, Terminated };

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

// What a move by copying has copied: its source may only be deleted while the name still holds
// exactly this file, unchanged.
struct SourceIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    timespec modify{};
    timespec change{};

    static SourceIdentity Of(const FileStat& st);
    bool operator==(const SourceIdentity& other) const;
};

// The progress of a job on a worker, published for the run's thread to show.
struct JobProgress {
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> size{0};
    std::atomic<bool> shown{false};      // a position has been published
    std::atomic<bool> verifying{false};  // the copy is being read back
};

// One job on its way, shared by its steps (on the run's thread, and its transfer on a worker).
struct JobState {
    std::size_t index = 0;
    std::string name;  // the file's name in its source folder
    // Its name in the destination folder: name, or the free "name (2).ext" that keeps both.
    std::string destinationName;
    // What a kept copy's numbered name is made from: name, or the fitting name where the
    // destination refuses name.
    std::string baseName;
    std::string sourcePath;  // for the texts the user reads; calls go by folder and name
    std::string destinationPath;
    // The two folders, held while they are still the ones that were added; why not, otherwise.
    FolderHandle sourceFolder;
    FolderHandle destinationFolder;
    FolderFailure sourceFolderFailure;
    FolderFailure destinationFolderFailure;
    bool isMove = false;
    std::int64_t jobBytes = 0;
    std::int64_t jobDoneBytes = 0;
    std::string sourceDrive;
    std::string destinationDrive;
    std::uint32_t jobStartTick = 0;
    std::uint32_t jobEndTick = 0;
    // How long the copy loop (or the clone) took: what the file's bytes cost, apart from the
    // work every file takes whatever its size.
    std::uint32_t loopTicks = 0;
    int sourceFd = -1;
    int tempFd = -1;
    // The copy's hidden name in the destination folder: written there, renamed when verified.
    std::string tempName;
    // The copy has no name at all (O_TMPFILE) until it is linked under the destination name:
    // nothing of it is left on disk if the process dies.
    bool tempUnnamed = false;
    bool destinationExists = false;  // an existing destination is replaced by the rename
    // The destination name was known to be free and not looked at: a file found there by the
    // rename into place goes through the existing-destination step then.
    bool destinationUnlooked = false;
    // The copy goes beside an existing destination under a new name, never replacing anything.
    bool keepBoth = false;
    bool haveSourceTimes = false;
    std::uint64_t destinationDevice = 0;  // of the destination folder: where the copy is made
    // A read of the copy loop failed: the job is skipped as a read error when the loop ends.
    bool readFailed = false;
    SkipCause readCause;   // the failed read (or hole search)
    SkipCause writeCause;  // the failed write, seek or truncation
    // The source as seen when the job began, never following a link (through its descriptor
    // when it was opened then), reused for the times, the source-file check and the transfer.
    // A symbolic link is copied as a link.
    int sourceLookResult = -1;
    FileStat source;
    // The held source was opened on the strength of that look alone: it is looked at through its
    // descriptor before a plain read (copy_file_range and clones refuse all but a regular file),
    // and its identity is compared at the end of the copy in any case.
    bool sourceUnconfirmed = false;
    // Why the held source turned out to be another file, or none, when it was looked at.
    SkipCause replacedCause;
    // The destination folder may have a default ACL that a new file inherits.
    bool destinationMayPassOnAcl = true;
    // The file the job put under its destination name (st_dev, st_ino), once it is there.
    std::pair<std::uint64_t, std::uint64_t> written{0, 0};
    // What the destination's file system asks of the copy, from its kind: a flush of each copy
    // where syncfs does not reach the storage (FUSE), and the step at which a destination's
    // modification time counts as the source's (the coarser of the two file systems; where the
    // destination's is not known from its kind, also what the destination's own time shows).
    bool syncEachCopy = false;
    std::int64_t timeStep = 1;
    bool inferTimeStep = false;
    // The destination name was made to fit a file system that refuses the source's name.
    bool nameFitted = false;
    // An earlier job of this run put a file under this very name, which an inode number made up
    // per name (FUSE) cannot show; or under a name that folds to it where letter case folds.
    bool nameWrittenByRun = false;
    bool caseCollision = false;
    // What the copy could not keep on its destination (MetadataLost bits).
    std::uint8_t metadataLost = 0;
    // The destination path names a folder (seen by the existing-destination check).
    bool destinationIsFolder = false;
    // The number of names of an existing destination file (0 when there is none).
    std::uint64_t destinationLinks = 0;
    FileTimes sourceTimes;
    // The hash of the bytes read from the source, when the run hashes its copies; the source of a
    // clone is read for it afterwards.
    std::unique_ptr<ContentHash> hash;
    bool sourceUnread = false;  // cloned: the source's bytes are read afterwards for the hash
    // The copy shares the source's extents (a clone): its flush has none of its data to write.
    bool cloned = false;
    // With verification: the hash of the copy read back from the device, and how far it got.
    std::unique_ptr<ContentHash> copyHash;
    std::int64_t verifiedTo = 0;
    std::optional<Hash128> digest;  // once the content is hashed (and verified, where asked)

    // How the job ended, kept for its release in list order; why, when it was skipped.
    JobOutcome outcome = JobOutcome::Undecided;
    SkipReason skipReason = SkipReason::Unexpected;
    SkipCause skipCause;
    // The job's JobStarted event has gone out.
    bool announced = false;
    // The block buffer of the thread that carries out the transfer.
    char* buffer = nullptr;
    // Set while the transfer runs on a worker: its progress goes here, not to the events.
    JobProgress* published = nullptr;
    // The bars' last position and size for this job, once the copy loop has shown any.
    bool progressShown = false;
    std::int64_t progressSize = 0;
};

// Sets how the job ended from the result of its last step, where the step did not say itself:
// a skip, the program closing, or (for a step that ended it well) its copy in place.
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
