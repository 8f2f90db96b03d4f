// The Run command: one pass over the job list, from the confirmation to the report.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "engine/events.h"
#include "engine/options.h"
#include "engine/run_steering.h"
#include "joblist/job_list.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "toolkit/regional.h"

namespace sorvalen {

// Everything a run works with, passed in: the list, the observer and the prompts of the front
// end, the options, the clock, the file system, the drive resolver, the regional choices and
// the flag that the program is closing, and the user's Stop and Pause.
struct RunContext {
    JobList& list;
    RunEvents& events;
    RunPrompts& prompts;
    RunOptions options;
    Clock& clock;
    FileSystem& fs;
    DriveResolver& drives;
    // The language of the run's texts and the separators of its numbers.
    const Regional& regional;
    // Set (from any thread or a signal handler) when the program is closing: the copy stops
    // after its current block and the run is cut off.
    const std::atomic<bool>& terminating;
    // Stop and Pause from the user while the run is under way; nullptr for a run without them.
    // A stopped run ends as any run does, with the rows it did not do left in the list.
    RunSteering* steering = nullptr;
};

struct RunState;

// One run in its three steps, for a front end that carries out the jobs on a thread of their
// own: Prepare and Complete on the thread that owns the list, Execute anywhere in between.
class ListRun {
  public:
    explicit ListRun(const RunContext& context);
    ~ListRun();
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    // The network notice and the confirmation; the outcome when the run ends here (an empty
    // list, or No), nothing when it goes on.
    std::optional<RunOutcome> Prepare();
    // Creates the destination folders and carries out every job in list order, up to the
    // flush of the last moves. Reads the list but never changes it: done rows are told as
    // events and marked by Complete.
    void Execute();
    // Marks the done rows, then, unless the run was cut off, removes them, finishes the created
    // folders, deletes emptied move sources and reports. Returns how the run ended.
    RunOutcome Complete();

  private:
    std::unique_ptr<RunState> run_;
};

// Runs the whole list on the calling thread (the Run command): the three steps of ListRun.
RunOutcome RunJobList(const RunContext& context);

}  // namespace sorvalen
