// The Run command: one pass over the job list, from the confirmation to the report.
#pragma once

#include "engine/options.h"
#include "engine/view.h"
#include "joblist/job_list.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"

namespace sorvalen {

enum class RunOutcome {
    NothingToDo,  // the list was empty
    Declined,     // "No" to the confirmation
    Completed,    // every job done
    Skipped,      // the run ended with at least one skipped job
    Terminated,   // the application was closing; the run was cut off
};

// Everything a run works with, passed in: the list, the front end, the options, the clock, the
// file system and the drive resolver.
struct RunContext {
    JobList& list;
    RunView& view;
    RunOptions options;
    Clock& clock;
    FileSystem& fs;
    DriveResolver& drives;
};

// Runs the whole list (btnRunClick): network notice, confirmation, destination folders, every
// job in list order with its checks, transfer, verification and move, then completion with the
// removal of finished rows, the clean-up of emptied move sources and the report.
RunOutcome RunJobList(const RunContext& context);

}  // namespace sorvalen
