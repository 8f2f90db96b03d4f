// Real trees of this machine copied and moved with sorvalen-cli, then compared with their source
// for everything a Linux file carries, on the disk and on tmpfs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/compare_tree.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

struct RealTree {
    const char* name;
    std::string source;
    bool onTmpfs;
};

class RealTrees : public ::testing::TestWithParam<RealTree> {};

TEST_P(RealTrees, ACopyKeepsEverythingALinuxFileCarries) {
    const RealTree& tree = GetParam();
    if (!PathExists(tree.source)) GTEST_SKIP() << tree.source << " is not on this machine";
    TempDir work(tree.onTmpfs ? "/dev/shm" : "");
    ChildOptions options;
    options.arguments = {"--yes", "--quiet", tree.source, work / "copy"};
    const ChildResult result = RunCli(options);
    ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    const std::string name = tree.source.substr(tree.source.rfind('/') + 1);
    const std::vector<std::string> differences = CompareTrees(tree.source, work / "copy/" + name);
    EXPECT_THAT(differences, ::testing::IsEmpty());
}

// A moved tree lands complete and its source is gone: first a copy of the real tree, then moved
// between the two file systems and back.
TEST(RealTreeMoves, AMovedTreeIsTheTreeThatWasThereAndNothingIsLeftBehind) {
    const std::string source = "/usr/share/doc";
    if (!PathExists(source)) GTEST_SKIP() << source << " is not on this machine";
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

INSTANTIATE_TEST_SUITE_P(Machine, RealTrees,
                         ::testing::Values(RealTree{"UsrShareDocToDisk", "/usr/share/doc", false},
                                           RealTree{"UsrShareDocToTmpfs", "/usr/share/doc", true},
                                           RealTree{"EtcToDisk", "/etc", false},
                                           RealTree{"EtcToTmpfs", "/etc", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
