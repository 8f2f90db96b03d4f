// The state of one run and of its current job, shared by the phases of the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/reasons.h"
#include "engine/run.h"
#include "engine/statistics.h"
#include "joblist/folder_handles.h"
#include "platform/copy_method.h"
#include "platform/hard_links.h"

namespace sorvalen {

// How a step of a job ended.
enum class StepResult { Continue, Done, Skipped, Terminated };

// The buffer of a run, page-aligned, allocated once.
struct AlignedFree {
    void operator()(char* p) const;
};
using CopyBuffer = std::unique_ptr<char[], AlignedFree>;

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

struct RunState {
    explicit RunState(const RunContext& context) : ctx(context) {}

    const RunContext ctx;
    bool networkRun = false;
    LocalDateTime startTime;
    std::uint32_t runStartTick = 0;
    std::uint32_t nextUpdateTick = 0;
    std::uint32_t transferStartTick = 0;
    std::uint32_t transferEndTick = 0;
    std::int64_t totalBytes = 0;
    // The bytes of the jobs released so far; the job being shown adds its own progress.
    std::int64_t doneBytes = 0;
    CopyBuffer buffer;  // the block buffer of jobs carried out on the run's own thread
    std::size_t bufferSize = 0;
    // How many jobs' transfers may be under way at once (1: one by one on the run's thread).
    int workers = 1;
    RunStatistics statistics;
    std::size_t skippedJobs = 0;
    int currentPercent = 0;  // the Tag of the current-file bar
    int allPercent = 0;      // the Tag of the whole-list bar
    bool terminated = false;
    bool prepared = false;  // confirmed: the jobs may be carried out
    bool executed = false;  // every job had its turn (or the run was cut off)
    // The rows done so far, in the order they were done; marked in the list by the completion,
    // on the list's own thread.
    std::vector<std::size_t> doneRows;
    // The folders of the list, held while the jobs use them; only the run's thread asks.
    FolderHandles folders{ctx.fs};
    // Moves by copying whose copies are in place but not yet known to be on disk: their sources
    // are deleted after one flush of the destination file system for the whole group.
    struct PendingMove {
        std::size_t index = 0;
        std::string sourcePath;
        std::string sourceName;     // the name of the source in its held folder
        FolderHandle sourceFolder;  // shared by the moves of one folder
        SourceIdentity identity;    // the source as the job measured it
        std::uint64_t links = 0;    // its number of names then
        std::int64_t jobBytes = 0;
        std::int64_t jobDoneBytes = 0;
        std::uint64_t destinationDevice = 0;
    };
    std::vector<PendingMove> pendingMoves;
    // The source paths of the waiting moves: a later job that touches one of them first
    // finishes the group, so it sees what the one-by-one order would leave there.
    std::unordered_set<std::string> pendingPaths;
    // The files of waiting moves that have other names too: replacing or moving one of those
    // names changes the file's link count and change time, so a job that touches one first
    // finishes the group, as the one-by-one order would.
    std::set<std::pair<std::uint64_t, std::uint64_t>> pendingLinkedFiles;
    // The source folders of the waiting moves, each held until the flush.
    std::unordered_set<const HeldFolder*> pendingFolders;
    // A destination folder of the group, held for the flush of its file system.
    FolderHandle pendingFlushFolder;
    std::int64_t pendingBytes = 0;
    // Per pair of (source, destination) devices: whether a clone is still worth trying and how
    // blocks are moved, learnt from the first files of the pair.
    CopyMethods copyMethods;
    std::mutex copyMethodsMutex;  // the workers share copyMethods
    // The files this run has put under a destination name (st_dev, st_ino): a later job never
    // replaces one of them, as cp and mv refuse to overwrite what they have just created.
    std::set<std::pair<std::uint64_t, std::uint64_t>> writtenFiles;
    // Sources with more than one name that this run copied: a later job of the same file onto
    // the same file system becomes a hard link to the first copy, as cp -a does.
    HardLinkMap firstCopies;
    // The destination folders of those first copies, by folder text, to be held again for a link.
    std::unordered_map<std::string, SharedFolder> firstCopyFolders;
    // The destination folder of the previous job that passed the folder checks: consecutive jobs
    // into one folder (a whole tree's files) do not look at its default ACL again.
    FolderHandle checkedDestination;
    bool checkedDestinationMayPassOnAcl = true;
};

// The progress of a job on a worker, published for the run's thread to show.
struct JobProgress {
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> size{0};
    std::atomic<bool> shown{false};  // a position has been published
};

struct JobState {
    std::size_t index = 0;
    std::string name;        // the file's name in both folders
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
    int sourceFd = -1;
    int tempFd = -1;
    // The copy's hidden name in the destination folder: written there, renamed when verified.
    std::string tempName;
    bool destinationExists = false;  // an existing destination is replaced by the rename
    bool haveSourceTimes = false;
    std::uint64_t destinationDevice = 0;  // of the destination folder: where the copy is made
    // A read of the copy loop failed: the copy ended early, whatever the sizes by path say.
    bool readFailed = false;
    SkipCause readCause;   // the failed read (or hole search)
    SkipCause writeCause;  // the failed write, seek or truncation
    // The source as seen when the job began, never following a link (through its descriptor
    // when it was opened then), reused for the times, the source-file check and the transfer.
    // A symbolic link is copied as a link.
    int sourceLookResult = -1;
    FileStat source;
    // The destination folder may have a default ACL that a new file inherits.
    bool destinationMayPassOnAcl = true;
    // The job became one more name of an earlier copy of the same source file.
    bool linkedToFirstCopy = false;
    // The file the job put under its destination name (st_dev, st_ino), once it is there.
    std::pair<std::uint64_t, std::uint64_t> written{0, 0};
    // The destination path names a folder (seen by the existing-destination check).
    bool destinationIsFolder = false;
    // The number of names of an existing destination file (0 when there is none).
    std::uint64_t destinationLinks = 0;
    FileTimes sourceTimes;

    // How the job ended, kept for its release in list order.
    StepResult result = StepResult::Continue;
    SkipReason skipReason = SkipReason::Unexpected;
    SkipCause skipCause;
    // Nothing was transferred (a quick move, or a new name of an earlier copy): the job leaves
    // the byte total instead of adding to the done bytes.
    bool leftTotal = false;
    bool quickMoved = false;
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

// True once the program is closing.
inline bool Terminating(const RunState& run) {
    return run.ctx.terminating.load(std::memory_order_relaxed);
}
// Records a row as done and tells the front end.
void MarkJobDone(RunState& run, std::size_t index);

// Gives a job up: closes its files, removes its temporary copy and keeps why for its release.
// Returns StepResult::Skipped.
StepResult SkipJob(RunState& run, JobState& job, SkipReason reason, SkipCause cause = {});
// Tells the front end that a job was skipped and takes it out of the totals (its done bytes are
// those already counted as done).
void ReportSkip(RunState& run, std::size_t index, const std::string& sourcePath,
                std::int64_t jobBytes, std::int64_t countedDoneBytes, SkipReason reason,
                const SkipCause& cause);
// Closes whatever the job holds open and removes its temporary copy, silently.
void ReleaseJobFiles(RunState& run, JobState& job);

// The checks before a job's transfer, in the designed order (same folder, network collision,
// source folder, destination folder, source file, existing destination).
StepResult RunChecks(RunState& run, JobState& job, const JobItem& item);
// What the network collision test found out about a job's two folders.
enum class Collision {
    Distinct,   // two places (or the marker could not be written: the folder checks report it)
    Same,       // one place under two names
    Undecided,  // a file of the user's named like the marker kept the test from being made
};
// The network collision test of a job's held source and destination folders.
Collision CollisionTest(FileSystem& fs, int sourceFolderFd, int destinationFolderFd);
// Holds the job's two folders as the list added them (or says why not).
void OpenJobFolders(RunState& run, JobState& job, const JobItem& item);

// A move on one drive by rename; an EXDEV answer returns Continue so the job is moved by
// copying instead.
StepResult QuickMove(RunState& run, JobState& job);
// Deletes the source of a move whose copy is verified and in place, after the flush of its group:
// the job waits in the group (Continue); a full group is flushed at once.
StepResult QueueSourceDeletion(RunState& run, JobState& job);
// True when the job's source or destination path is the source of a waiting move, or another name
// of a waiting source with several names: the group must be finished before the job starts.
bool TouchesPendingMoves(RunState& run, const JobState& job);
// Flushes the destination file system of the waiting moves, then deletes their sources and
// marks them done (or skips them when the flush or a deletion fails).
void FlushPendingMoves(RunState& run);
// Gives the folders created for trees whose jobs are all done their source folder's mode,
// owner and attributes, and with file dates its times; the others wait for a later run.
void FinishTreeFolders(RunState& run);
// The source folder's owner, attributes and exact mode on a created folder of a tree, held as
// target; the source folder is held through folders, and only while it is still the one added.
void ApplyFolderMetadata(FileSystem& fs, FolderHandles& folders, const TreeFolder& folder,
                         int target);
// Removes the emptied source trees of folder moves, folder by folder from the deepest up.
void DeleteEmptiedFolders(RunState& run);

// A free-looking hidden name for a temporary copy: ".sorvalen-XXXXXXXXXX.part".
std::string TempName();
// True for the names that TempName gives.
bool IsTemporaryCopyName(const std::string& name);
// Removes the temporary copies in a held folder that a killed run left: those of our names that
// no live run holds locked and that are older than a few seconds (now: seconds since the epoch).
void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now);
// Copies a symbolic link as a link: the same target text under a temporary name, its times,
// then the rename into place.
StepResult CopyLink(RunState& run, JobState& job);
// A source with several names whose first copy this run made on the same file system becomes
// one more name of that copy; Continue when the job has to be copied instead.
StepResult LinkToFirstCopy(RunState& run, JobState& job);
// Remembers a finished copy of a source with several names for the later jobs of that file.
void RememberFirstCopy(RunState& run, const JobState& job);
// Puts the verified temporary copy (a file or a link) in place under the destination name, under
// the overwrite rules for a file that appeared there meanwhile.
StepResult CommitCopy(RunState& run, JobState& job);

// Opens the source, creates the temporary copy and moves every block.
StepResult Transfer(RunState& run, JobState& job, const JobItem& item);
// Checks the sizes of the closed copy against the source, then puts the copy in place under
// the destination name.
StepResult VerifyAndCommit(RunState& run, JobState& job, const JobItem& item);

// The live speed and remaining-time labels, with runDone bytes done.
void UpdateLiveLabels(RunState& run, std::int64_t runDone);
// True when the live labels are due again.
bool LiveLabelsDue(RunState& run);
// Sets the bars' Tags when the percentages changed: the job at position of size, the run at
// runDone bytes.
void UpdateBars(RunState& run, std::int64_t position, std::int64_t size, std::int64_t runDone);
// Shows the copy loop's progress of a job (job.jobDoneBytes of size): on the run's thread as the
// bars, on a worker published for the run's thread.
void ShowJobProgress(RunState& run, JobState& job, std::int64_t size);
// The live labels of a job on the run's thread, when they are due.
void ShowLiveLabelsWhenDue(RunState& run, const JobState& job);

}  // namespace sorvalen
