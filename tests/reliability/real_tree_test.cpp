// Real trees of this machine copied and moved with sorvalen-cli, then compared with their source
// for everything a Linux file carries, on the disk and on tmpfs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/child_io.h"
#include "support/compare_tree.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

// One test, not one per tree: the program takes each source "shared with nobody", so two runs
// reading one tree at the same moment would refuse each other's files.
TEST(RealTrees, CopiesAndMovesKeepEverythingALinuxFileCarries) {
    struct Case {
        std::string source;
        bool onTmpfs;
    };
    const Case cases[] = {
        {"/usr/share/doc", false}, {"/usr/share/doc", true}, {"/etc", false}, {"/etc", true}};
    // The system's own folders change while packages are installed: each run copies a snapshot
    // of them that nothing else touches.
    TempDir snapshots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + (c.onTmpfs ? " to tmpfs" : " to disk"));
        if (!PathExists(c.source)) continue;
        const std::string name = c.source.substr(c.source.rfind('/') + 1);
        const std::string snapshot = snapshots / name;
        if (!PathExists(snapshot)) {
            ASSERT_TRUE(RunTool({"/bin/cp", "-a", c.source, snapshots.Path()}));
        }
        TempDir work(c.onTmpfs ? "/dev/shm" : "");
        ChildOptions options;
        options.arguments = {"--yes", "--quiet", snapshot, work / "copy"};
        const ChildResult result = RunCli(options);
        ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_THAT(CompareTrees(snapshot, work / "copy/" + name), ::testing::IsEmpty());
    }

    // A moved tree lands complete and its source is gone: a copy of the real tree moved to the
    // other file system and back.
    const std::string source = snapshots / "doc";
    if (!PathExists(source)) GTEST_SKIP() << "/usr/share/doc is not on this machine";
    TempDir disk, shm("/dev/shm");
    if (DeviceOf(disk.Path()) == DeviceOf(shm.Path())) {
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    }
    ChildOptions copy;
    copy.arguments = {"--yes", "--quiet", source, disk / "a"};
    ASSERT_EQ(RunCli(copy).exitCode, 0);
    for (const auto& [from, to] :
         {std::pair{disk / "a/doc", shm / "b"}, {shm / "b/doc", disk / "c"}}) {
        ChildOptions move;
        move.arguments = {"--yes", "--quiet", "--move", from, to};
        const ChildResult result = RunCli(move);
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_FALSE(PathExists(from));
    }
    EXPECT_THAT(CompareTrees(source, disk / "c/doc"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace sorvalen::test
