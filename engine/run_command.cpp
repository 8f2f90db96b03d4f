// The phases of a run: notice, confirmation, start, destination folders, the job loop and the
// completion.
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <unordered_set>

#include "engine/destination_forecast.h"
#include "engine/flush.h"
#include "engine/folders.h"
#include "engine/jobs.h"
#include "engine/leftovers.h"
#include "engine/moves.h"
#include "engine/tree_moves.h"
#include "joblist/summary.h"
#include "platform/file_size.h"
#include "platform/thread_priority.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

void AlignedFree::operator()(char* p) const {
    std::free(p);
}

CopyBuffer MakeCopyBuffer(std::size_t bytes) {
    // aligned_alloc wants a size that is a whole number of alignments; 1 and 2 kB are not.
    constexpr std::size_t kPage = 4096;
    void* memory = std::aligned_alloc(kPage, (bytes + kPage - 1) / kPage * kPage);
    if (!memory) throw std::bad_alloc();
    return CopyBuffer(static_cast<char*>(memory));
}

namespace {

JobSummary MeasureSummary(RunState& run) {
    JobSummary summary = ComputeJobSummary(run.ctx.list, run.ctx.regional, run.ctx.fs);
    run.ctx.events.SummaryMeasured(summary);
    return summary;
}

// True when a folder of rows [first, last) is on the network.
bool DetectNetworkRun(const RunContext& ctx, std::size_t first, std::size_t last) {
    // The last source folder and the last destination folder asked about: a tree's rows share
    // both with the row before them.
    const ListFolder* lastFolders[2] = {nullptr, nullptr};
    // The file systems (st_dev, as the folders were added) already asked about through one of
    // their folders: every folder of one file system is on the same mount's kind.
    std::unordered_set<std::uint64_t> localDevices;
    for (std::size_t i = first; i < last; ++i) {
        const JobItem& item = ctx.list.Row(i);
        const SharedFolder* folders[2] = {&item.SharedSourceFolder(),
                                          &item.SharedDestinationFolder()};
        for (int role = 0; role < 2; ++role) {
            const ListFolder* folder = folders[role]->get();
            if (folder == nullptr || folder == lastFolders[role]) continue;
            lastFolders[role] = folder;
            const std::string& path = folder->path;
            if (LeftText(path, 2) == "//") return true;
            const bool known = folder->id.Known();
            if (known && localDevices.count(folder->id.device) > 0) continue;
            if (ctx.drives.IsNetworkFolder(path)) return true;
            if (known) localDevices.insert(folder->id.device);
        }
    }
    return false;
}

void StartRun(RunState& run) {
    run.startTime = run.ctx.clock.Now();
    run.currentPercent = 0;
    run.allPercent = 0;
    run.ctx.events.RunStarted(run.ctx.list.Count());
    run.runStartTick = run.ctx.clock.TickCount();
    run.nextUpdateTick = run.ctx.clock.TickCount() + 1000;
    run.transfer.bufferSize = BufferSizeForIndex(run.ctx.options.bufferSizeIndex);
    run.buffer = MakeCopyBuffer(run.transfer.bufferSize);
}

// Makes the missing destination folders of rows [first, last).
void CreateDestinationFolders(RunState& run, std::size_t first, std::size_t last) {
    std::unordered_set<const ListFolder*> seen;
    const ListFolder* lastFolder = nullptr;
    const std::time_t now = std::time(nullptr);
    for (std::size_t i = first; i < last; ++i) {
        const SharedFolder& folder = run.ctx.list.Row(i).SharedDestinationFolder();
        if (!folder || folder->path.empty() || folder.get() == lastFolder) continue;
        // A tree moved whole brought its folders along.
        if (run.treeMoved.count(i) > 0) continue;
        lastFolder = folder.get();
        if (!seen.insert(folder.get()).second) continue;
        // Each missing folder is made in the one above it; a failure surfaces later as the
        // job's destination-folder check, and so does a folder replaced since it was added.
        const FolderHandle held = run.folders.OpenOrCreate(folder, 0777);
        // A run killed earlier may have left a temporary copy in a folder that was there.
        if (held && !run.folders.WasMade(folder)) {
            RemoveStaleTemporaryCopies(run.ctx.fs, held->Fd(), now);
        }
    }
}

// The completion of a run that ended as runs end: every job had its turn, or the user stopped it
// (stopped) and the rows it did not get to stay in the list, with the moved trees they need.
void CompleteRun(RunState& run, bool stopped) {
    RunEvents& events = run.ctx.events;
    events.PhaseChanged(RunPhase::Completing);
    run.ctx.list.RemoveDone();
    FinishTreeFolders(run);
    for (const DestinationFileSystems::Loss& loss : run.fileSystems.Losses()) {
        events.MetadataLost({loss.drive, loss.typeName, (loss.lost & kLostMode) != 0,
                             (loss.lost & kLostOwner) != 0, (loss.lost & kLostAttributes) != 0,
                             (loss.lost & kLostTimes) != 0});
    }
    MeasureSummary(run);
    run.currentPercent = 100;
    run.allPercent = 100;
    // The average speed is that of the files' bytes, however often they were gone over.
    events.TransferFinished({run.doneBytes / run.transfer.passes,
                             run.transferEndTick - run.transferStartTick, stopped});

    if (stopped) {
        run.tally.leftFiles = static_cast<std::int64_t>(run.ctx.list.Count()) -
                              static_cast<std::int64_t>(run.skippedJobs);
    }
    if (run.skippedJobs > 0) {
        run.ctx.prompts.SkippedWarning(SkippedWarning(run.ctx.regional, run.tally));
        return;
    }
    if (stopped) {
        // The emptied move sources are left for the run that does the rest.
        run.ctx.prompts.FinalReport(FinalReport(run.ctx.regional, run.startTime,
                                                run.ctx.clock.Now(), run.statistics.Records(),
                                                run.tally, true));
        return;
    }
    if (!run.ctx.list.EmptiableFolders().empty()) DeleteEmptiedFolders(run);
    run.ctx.list.ForgetMoveTrees();
    events.AllJobsDone();
    run.ctx.prompts.FinalReport(FinalReport(run.ctx.regional, run.startTime, run.ctx.clock.Now(),
                                            run.statistics.Records(), run.tally, false));
}

}  // namespace

bool TakeJoinedJobs(RunState& run) {
    const std::size_t count = run.ctx.list.Count();
    if (count <= run.knownRows) return false;
    const std::size_t first = run.knownRows;
    if (!run.networkRun && DetectNetworkRun(run.ctx, first, count)) run.networkRun = true;
    CreateDestinationFolders(run, first, count);
    run.knownRows = count;
    if (count > run.measuredRows) {
        run.totalBytes +=
            MeasureJobRows(run.ctx.list, run.measuredRows, count, run.ctx.fs) * run.transfer.passes;
        run.measuredRows = count;
    }
    return true;
}

void MarkJobDone(RunState& run, std::size_t index, std::int64_t bytes, JobOutcome leftAlone) {
    if (leftAlone == JobOutcome::Identical) {
        ++run.tally.identicalFiles;
        run.tally.identicalBytes += bytes;
    } else if (leftAlone == JobOutcome::NotReplaced) {
        ++run.tally.notReplacedFiles;
        run.tally.notReplacedBytes += bytes;
    } else if (leftAlone == JobOutcome::SkippedAsChosen) {
        ++run.tally.skippedAsChosenFiles;
        run.tally.skippedAsChosenBytes += bytes;
    } else if (run.ctx.list.Row(index).operation == Operation::Move) {
        ++run.tally.movedFiles;
        run.tally.movedBytes += bytes;
    } else {
        ++run.tally.copiedFiles;
        run.tally.copiedBytes += bytes;
    }
    run.doneRows.push_back(index);
    run.ctx.events.JobDone(index);
}

ListRun::ListRun(const RunContext& context) : run_(std::make_unique<RunState>(context)) {}

ListRun::~ListRun() = default;

std::optional<RunOutcome> ListRun::Prepare() {
    RunState& run = *run_;
    const RunContext& context = run.ctx;
    std::optional<RunOutcome> ended;
    if (context.list.Count() == 0) ended = RunOutcome::NothingToDo;
    if (!ended) run.networkRun = DetectNetworkRun(context, 0, context.list.Count());
    if (run.networkRun) {
        context.prompts.NetworkNotice(
            PickText(context.regional.swedish,
                     "Operationen innehåller sökvägar till nätverket. "
                     "Programmet kommer testa för kollisioner för varje fil.",
                     "The operation contains paths to the network. The program "
                     "will test for collisions for each file."));
    }
    if (!ended) {
        const std::string warning = DestinationWarning(
            context.regional, ForecastDestinations(context.list, context.fs, context.drives),
            context.options.exactNames);
        if (!warning.empty()) context.prompts.DestinationNotice(warning);
    }
    if (!ended && !context.prompts.ConfirmRun()) ended = RunOutcome::Declined;
    if (ended) {
        context.events.RunFinished(*ended);
    } else {
        run.prepared = true;
        for (const TreeFolder& folder : context.list.TreeFolders()) {
            if (folder.onlyWhereMade && folder.destination) {
                run.treeFoldersToMake.push_back(folder.destination);
            }
        }
    }
    return ended;
}

void ListRun::Execute() {
    RunState& run = *run_;
    if (!run.prepared) return;
    // Whatever happens below, the completion gives the window its controls back.
    run.executed = true;
    const RunContext& context = run.ctx;
    // The threads this one starts (the workers, the flusher) are lowered too, as they start.
    const LowPriorityScope lowered(context.options.lowPriority);
    StartRun(run);
    // Rows appended from here on join through TakeJoinedJobs.
    run.knownRows = context.list.Count();
    // Measured before any tree goes whole: its files count as those of their own renames.
    run.transfer.passes = context.options.verify ? 2 : 1;
    const JobSummary summary = MeasureSummary(run);
    run.totalBytes = summary.totalBytes * run.transfer.passes;
    run.measuredRows = summary.rows;
    context.events.PhaseChanged(RunPhase::CreatingFolders);
    for (const SharedFolder& folder : run.treeFoldersToMake) run.folders.OpenOrCreate(folder, 0777);
    MoveWholeTrees(run);
    CreateDestinationFolders(run, 0, run.knownRows);
    context.events.PhaseChanged(RunPhase::Copying);
    run.doneBytes = 0;
    run.transferStartTick = context.clock.TickCount();

    run.workers = ChooseWorkers(run);
    for (;;) {
        if (run.workers > 1) {
            RunJobsInParallel(run);
        } else {
            RunJobsOneByOne(run);
        }
        ReleaseTreeMovedRest(run);
        // Moves still waiting for their flush are completed, also when the program is closing.
        FlushPending(run);
        // Jobs added during that flush still join the run.
        if (run.terminated || Terminating(run) || !TakeJoinedJobs(run)) break;
    }
    run.transferEndTick = context.clock.TickCount();
}

RunOutcome ListRun::Complete() {
    RunState& run = *run_;
    if (!run.executed) return RunOutcome::Declined;
    for (const std::size_t index : run.doneRows) run.ctx.list.MarkDone(index);
    run.doneRows.clear();
    // The program is closing: leave without completing or reporting anything.
    RunOutcome outcome = RunOutcome::Terminated;
    if (!Closing(run)) {
        // A stop that came once every job had had its turn changes nothing.
        const bool stopped =
            run.terminated || (StopRequested(run) &&
                               run.releasedJobs < static_cast<std::int64_t>(run.ctx.list.Count()));
        CompleteRun(run, stopped);
        outcome = stopped               ? RunOutcome::Stopped
                  : run.skippedJobs > 0 ? RunOutcome::Skipped
                                        : RunOutcome::Completed;
    }
    run.ctx.events.RunFinished(outcome);
    return outcome;
}

RunOutcome RunJobList(const RunContext& context) {
    ListRun run(context);
    if (const std::optional<RunOutcome> outcome = run.Prepare()) return *outcome;
    run.Execute();
    return run.Complete();
}

}  // namespace sorvalen
