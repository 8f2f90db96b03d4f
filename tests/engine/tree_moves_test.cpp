// A tree added for a move within one file system goes as one rename of its root, with exactly the
// result of its files' own renames; wherever anything in or around it differs from what was added
// (a file nobody listed, a row taken out, a special file, something in the destination, another
// row on one of its files, another drive), it goes file by file as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "engine/reasons.h"
#include "engine/run.h"
#include "engine/run_steering.h"
#include "joblist/add_jobs.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

class MoveUi : public AddFolderUi {
  public:
    void NotifyMoveDisabled(const std::string&) override {}
    std::optional<Operation> ChooseOperation(bool) override { return Operation::Move; }
    void SetStatus(const std::string&) override {}
    void PumpMessages() override {}
    void UpdateJobSummary() override {}
    void NotifyUnreadableFolders(const std::vector<std::string>&) override {}
};

// What may be done to the tree, its destination or the list between adding and running.
enum class Change {
    None,
    UnlistedFile,      // a file appears in the tree
    RowRemoved,        // the user takes a row out
    SpecialFile,       // a FIFO of the tree is a row too
    DestinationFile,   // something appears in the destination tree
    OtherDrive,        // the destination is on another drive
    AnotherRowOnFile,  // a later row copies a file of the tree elsewhere
};

struct TreeCase {
    const char* name;
    Change change;
    int jobs;
    bool whole;  // one rename of the root
};

void PrintTo(const TreeCase& c, std::ostream* out) {
    *out << c.name;
}

class TreeMove : public EngineFixture, public ::testing::WithParamInterface<TreeCase> {};
class TreeMoveStop : public EngineFixture {};

TEST_P(TreeMove, GoesWholeOnlyWhereItsResultIsThatOfItsFiles) {
    const TreeCase& c = GetParam();
    const std::string src = Folder("src"), dst = Folder("dst"), elsewhere = Folder("elsewhere");
    Folder("src/sub/deeper");
    WriteFile(src + "top.txt", "top");
    WriteFile(src + "sub/inner.txt", "inner");
    WriteFile(src + "sub/deeper/deep.txt", "deep");
    ASSERT_EQ(::symlink("../top.txt", (src + "sub/link").c_str()), 0);
    ASSERT_EQ(::chmod((src + "sub").c_str(), 0750), 0);
    if (c.change == Change::SpecialFile) {
        ASSERT_EQ(::mkfifo((src + "sub/fifo").c_str(), 0600), 0);
    }
    if (c.change == Change::OtherDrive) drives.drives[dst] = "/mnt/other";
    MoveUi ui;
    const std::size_t rows = AddFolder(list, ui, src, dst, fs);
    ASSERT_EQ(rows, c.change == Change::SpecialFile ? 5u : 4u);
    switch (c.change) {
        case Change::UnlistedFile:
            WriteFile(src + "sub/new.txt", "new");
            break;
        case Change::RowRemoved:
            for (std::size_t i = 0; i < list.Count(); ++i) {
                if (list.Row(i).FileName() == "inner.txt") list.Delete(i);
            }
            break;
        case Change::DestinationFile:
            WriteFile(dst + "src/sub/theirs.txt", "theirs");
            break;
        case Change::AnotherRowOnFile:
            AddJob("top.txt", src, elsewhere);
            break;
        default:
            break;
    }
    options.jobs = c.jobs;
    std::atomic<int> renames{0};
    fs.onRename = [&](const std::string&, const std::string&) -> long {
        ++renames;
        return FaultFileSystem::kPass;
    };

    Run();

    if (c.whole) {
        EXPECT_EQ(renames, 1);
        EXPECT_FALSE(PathExists(src));
        EXPECT_THAT(view.skipLog, ElementsAre("Done! OK."));
        EXPECT_EQ(list.Count(), 0u);
    } else {
        EXPECT_GT(renames, 1);
    }
    // What the files' own renames give, whichever way it went.
    const bool innerMoved = c.change != Change::RowRemoved;
    EXPECT_EQ(ReadFile(dst + "src/top.txt"), "top");
    EXPECT_EQ(ReadFile(dst + "src/sub/deeper/deep.txt"), "deep");
    EXPECT_EQ(PathExists(dst + "src/sub/inner.txt"), innerMoved);
    EXPECT_EQ(PathExists(src + "sub/inner.txt"), !innerMoved);
    char target[64] = {};
    ASSERT_GT(::readlink((dst + "src/sub/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../top.txt");
    struct stat st {};
    ASSERT_EQ(::stat((dst + "src/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    if (c.change == Change::UnlistedFile) {
        EXPECT_EQ(ReadFile(src + "sub/new.txt"), "new");
    }
    if (c.change == Change::SpecialFile) {
        EXPECT_TRUE(PathExists(src + "sub/fifo"));
        EXPECT_FALSE(PathExists(dst + "src/sub/fifo"));
    }
    if (c.change == Change::DestinationFile) {
        EXPECT_EQ(ReadFile(dst + "src/sub/theirs.txt"), "theirs");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeMove,
    ::testing::Values(TreeCase{"Whole", Change::None, 1, true},
                      TreeCase{"WholeWithFourJobs", Change::None, 4, true},
                      TreeCase{"UnlistedFile", Change::UnlistedFile, 1, false},
                      TreeCase{"RowRemoved", Change::RowRemoved, 1, false},
                      TreeCase{"SpecialFile", Change::SpecialFile, 1, false},
                      TreeCase{"DestinationFile", Change::DestinationFile, 1, false},
                      TreeCase{"OtherDrive", Change::OtherDrive, 1, false},
                      TreeCase{"AnotherRowOnFile", Change::AnotherRowOnFile, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A run stopped as its first job is released: the tree went whole already, so all of its rows are
// done all the same, and none is left for a later run to find without its source.
TEST_F(TreeMoveStop, TheRowsOfATreeMovedWholeAreDoneWhenTheRunStops) {
    const std::string src = Folder("src"), dst = Folder("dst");
    Folder("src/sub");
    for (int i = 0; i < 20; ++i) WriteFile(src + "sub/f" + std::to_string(i), "x");
    MoveUi ui;
    ASSERT_EQ(AddFolder(list, ui, src, dst, fs), 20u);
    RunSteering steering(clock);
    view.onStatus = [&] {
        if (view.status.rfind("Moving file", 0) == 0) steering.Stop();
    };
    const RunOutcome outcome = RunJobList(RunContext{list, choreography, choreography, options,
                                                     clock, fs, drives, regional, stop, &steering});
    EXPECT_TRUE(outcome == RunOutcome::Stopped || outcome == RunOutcome::Completed);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(PathExists(src));
    EXPECT_EQ(ListDirectory(dst + "src/sub").size(), 20u);
}

}  // namespace
}  // namespace sorvalen::test
