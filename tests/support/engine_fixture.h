// A run over real temporary folders with a recording view, a scripted clock, a fault-injecting
// file system and drive parts by prefix.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/run.h"
#include "joblist/job_list.h"
#include "runview/choreography.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace sorvalen::test {

// The statfs type the fixture's file system reports: a local file system.
constexpr std::int64_t kExt4Type = 0xEF53;

class EngineFixture : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Sets the interface language for the test (English by default).
    void UseSwedish(bool swedish);
    // Creates folder (relative to the temp folder) and returns its path ending with "/".
    std::string Folder(const std::string& relative);
    // Appends a job for name from source to destination folder (full paths ending with "/").
    void AddJob(const std::string& name, const std::string& sourceFolder,
                const std::string& destinationFolder, bool move = false);
    RunOutcome Run();
    // A run with other drives.
    RunOutcome RunWith(DriveResolver& resolver);

    TempDir temp;
    JobList list;
    RecordingView view;
    // The language and separators of the run (English by default; UseSwedish changes them).
    Regional regional;
    // The run's events shown in the recording view as the window would show them.
    ViewChoreography choreography{view, regional};
    // The program is closing: a test sets it from a hook.
    std::atomic<bool> stop{false};
    ScriptedClock clock;
    FaultFileSystem fs;
    PrefixDrives drives;
    RunOptions options;
};

}  // namespace sorvalen::test
