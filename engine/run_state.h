// The state of one run, shared by the phases of the engine on the run's thread, and the few steps
// every phase uses (marking a job done, giving one up). What a transfer may also use on a worker
// is its own part (transfer_run.h). Each phase declares its own steps in a header of its own:
// checks.h, existing_destination.h, transfer.h, commit.h, links.h, moves.h, folders.h,
// leftovers.h, progress.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/destination_file_systems.h"
#include "engine/destination_names.h"
#include "engine/flush_thread.h"
#include "engine/job_state.h"
#include "engine/pending_flush.h"
#include "engine/reasons.h"
#include "engine/run.h"
#include "engine/statistics.h"
#include "engine/transfer_run.h"
#include "joblist/folder_handles.h"
#include "platform/copy_method.h"
#include "platform/hard_links.h"

namespace sorvalen {

// A block buffer, page-aligned (direct I/O and the kernel like it so), freed with free().
struct AlignedFree {
    void operator()(char* p) const;
};
using CopyBuffer = std::unique_ptr<char[], AlignedFree>;
// A buffer of at least bytes, rounded up to whole pages; throws std::bad_alloc.
CopyBuffer MakeCopyBuffer(std::size_t bytes);

// What the network collision test found out about a job's two folders.
enum class Collision {
    Distinct,  // two places
    Same,      // one place under two names
    // The test could not be made: a file of the user's is named like the marker, or the marker
    // could not be written.
    Undecided,
};

// A row of a tree moved whole (tree_moves.h): what its own rename would have left.
struct TreeMovedRow {
    std::int64_t bytes = 0;                              // the file's size, 0 for a link
    std::pair<std::uint64_t, std::uint64_t> file{0, 0};  // st_dev, st_ino under its new name
    FolderHandle flushFolder;  // the folder above the tree's new place, for the flush
};

// One run from its confirmation to its report: what every phase of the engine shares. Only the
// run's thread touches it; workers get its transfer part alone.
struct RunState {
    explicit RunState(const RunContext& context)
        : activeClock(context.clock, context.steering),
          ctx(RunContext{context.list, context.events, context.prompts, context.options,
                         activeClock, context.fs, context.drives, context.regional,
                         context.terminating, context.steering}),
          transfer{.fs = ctx.fs,
                   .options = ctx.options,
                   .clock = activeClock,
                   .steering = ctx.steering,
                   .terminating = ctx.terminating,
                   .copyMethods{}} {}

    // The context's clock without the time the run was paused: every tick of the run is read
    // from it.
    ActiveClock activeClock;
    const RunContext ctx;
    // What the transfers use, on this thread and on the workers.
    TransferRun transfer;
    bool networkRun = false;
    LocalDateTime startTime;
    std::uint32_t runStartTick = 0;
    std::uint32_t nextUpdateTick = 0;
    std::uint32_t transferStartTick = 0;
    std::uint32_t transferEndTick = 0;
    // The bars' total: every file's bytes once, twice when copies are read back to be verified.
    std::int64_t totalBytes = 0;
    // The bytes of the jobs released so far; the job being shown adds its own progress.
    std::int64_t doneBytes = 0;
    CopyBuffer buffer;  // the block buffer of jobs carried out on the run's own thread
    // How many jobs' transfers may be under way at once (1: one by one on the run's thread).
    int workers = 1;
    // The destination folders of added trees read from a list file, taken from the list when the
    // run was prepared (on the list's thread): the run makes them with the rows' folders, so that
    // a list run reproduces a tree's empty folders too.
    std::vector<SharedFolder> treeFoldersToMake;
    // The rows the run has taken in: those of its start and those appended since. Their
    // destination folders are made, and their bytes are on the bars from measuredRows on.
    std::size_t knownRows = 0;
    std::size_t measuredRows = 0;
    // The next row the job loops take.
    std::size_t nextRow = 0;
    RunStatistics statistics;
    std::size_t skippedJobs = 0;
    // The jobs that have had their turn (done or skipped), for the remaining time.
    std::int64_t releasedJobs = 0;
    // The files and bytes done and skipped, for the report.
    RunTally tally;
    // Learns what a file and a byte cost from the run itself.
    RemainingTimeModel remaining;
    // The copy loops of the copies released so far: their time, summed over the jobs, and the
    // bytes they moved.
    std::int64_t loopMs = 0;
    std::int64_t loopBytes = 0;
    int currentPercent = 0;  // what the current-file bar shows
    int allPercent = 0;      // what the whole-list bar shows
    bool terminated = false;
    bool prepared = false;  // confirmed: the jobs may be carried out
    bool executed = false;  // every job had its turn (or the run was cut off)
    // The rows of the trees moved whole, released as the renames they would each have been.
    std::unordered_map<std::size_t, TreeMovedRow> treeMoved;
    // The rows done so far, in the order they were done; marked in the list by the completion,
    // on the list's own thread.
    std::vector<std::size_t> doneRows;
    // The folders of the list, held while the jobs use them; only the run's thread asks.
    FolderHandles folders{ctx.fs};
    // Jobs whose copies are in place but not yet known to be on the device: the group filling,
    // and the groups handed to the flusher, whose results this thread books.
    PendingFlush pendingFlush;
    FlushThread flusher{ctx.fs, ctx.options.lowPriority};
    // The files this run has put under a destination name (st_dev, st_ino): a later job never
    // replaces one of them, as cp and mv refuse to overwrite what they have just created.
    std::set<std::pair<std::uint64_t, std::uint64_t>> writtenFiles;
    // The file systems the jobs read and write, and the names given where a name must tell
    // files apart (folded letter case, inode numbers made up per name).
    DestinationFileSystems fileSystems;
    // Sources with more than one name that this run copied: a later job of the same file onto
    // the same file system becomes a hard link to the first copy, as cp -a does.
    HardLinkMap firstCopies;
    // The destination folders of those first copies, by folder text, to be held again for a link.
    std::unordered_map<std::string, SharedFolder> firstCopyFolders;
    // The drive of the last source folder and of the last destination folder of a job (held, so
    // that the folder cannot be another by the next job): a tree's files share both.
    struct FolderDrive {
        SharedFolder folder;
        std::string drive;
    };
    FolderDrive lastDrives[2];
    // The destination folder of the previous job that passed the folder checks: consecutive jobs
    // into one folder (a whole tree's files) do not look at its default ACL again.
    FolderHandle checkedDestination;
    bool checkedDestinationMayPassOnAcl = true;
    // The names of the destination folder the jobs are going into: a new name is not looked at
    // before its copy (the commit never replaces, and hands a file it finds there after all
    // back to this thread's decision).
    DestinationNames destinationNames;
    // What the network collision test found per pair of held folders (source, destination, by
    // identity): made once, before the pair's first job, and taken for the pair's later jobs (a
    // folder whose identity changes is refused by the folder handles).
    std::map<std::array<std::uint64_t, 4>, Collision> collisions;
    // The answer to an existing destination given "for the rest of this run" in the Ask mode.
    std::optional<ConflictChoice> conflictChoiceForRest;
    // With "ask on errors": the reasons the user chose to skip for the rest of this run, unasked.
    std::set<SkipReason> skipUnasked;
    // Set by the parallel run: releases every job before the current one, so that a question is
    // asked, and a free name for a kept copy chosen, as the one-by-one order would.
    std::function<void()> finishEarlierJobs;
    // Set by the parallel run: releases the jobs before the current one that work on a name
    // like name (letter case folded, in any folder), so that a file of the network
    // collision test's marker name is never written, read or moved away while the test runs.
    std::function<void(const std::string& name)> finishJobsOnName;
};
// The same, for the run's thread.
inline bool Closing(const RunState& run) {
    return Closing(run.transfer);
}
inline bool StopRequested(const RunState& run) {
    return StopRequested(run.transfer);
}
inline bool Terminating(const RunState& run) {
    return Terminating(run.transfer);
}
inline void HoldWhilePaused(const RunState& run) {
    HoldWhilePaused(run.transfer);
}
inline bool TakeSkip(const RunState& run, const JobState& job) {
    return TakeSkip(run.transfer, job);
}
// Records a row as done, counts its bytes for the report (apart where the destination was left
// as it was: leftAlone tells how) and tells the front end.
void MarkJobDone(RunState& run, std::size_t index, std::int64_t bytes,
                 JobOutcome leftAlone = JobOutcome::Undecided);

// SkipJob of the run's transfer part.
inline StepResult SkipJob(RunState& run, JobState& job, SkipReason reason, SkipCause cause = {}) {
    return SkipJob(run.transfer, job, reason, cause);
}
// Tells the front end that a job was skipped and takes it out of the totals (its done bytes are
// those already counted as done).
void ReportSkip(RunState& run, std::size_t index, const std::string& sourcePath,
                std::int64_t jobBytes, std::int64_t countedDoneBytes, SkipReason reason,
                const SkipCause& cause);
// ReleaseJobFiles of the run's file system.
inline void ReleaseJobFiles(RunState& run, JobState& job) {
    ReleaseJobFiles(run.ctx.fs, job);
}

}  // namespace sorvalen
