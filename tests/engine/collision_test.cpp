// The marker test that tells whether two folder texts lead to one folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/reasons.h"
#include "engine/run_state.h"
#include "support/engine_fixture.h"
#include "toolkit/textfile.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

class CollisionTestCase : public EngineFixture {};

TEST_F(CollisionTestCase, TwoNamesOfOneFolderCollideAndNoMarkerStays) {
    const auto real = Folder("real");
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "alias").c_str()), 0);
    EXPECT_TRUE(CollisionTest(fs, real, temp / "alias/"));
    EXPECT_TRUE(ListDirectory(real).empty());
}

TEST_F(CollisionTestCase, TwoFoldersDoNotCollideAndNoMarkerStays) {
    const auto a = Folder("a"), b = Folder("b");
    EXPECT_FALSE(CollisionTest(fs, a, b));
    EXPECT_TRUE(ListDirectory(a).empty());
    EXPECT_TRUE(ListDirectory(b).empty());
}

TEST_F(CollisionTestCase, AStaleMarkerFromAnInterruptedRunIsRemovedFirst) {
    const auto a = Folder("a"), b = Folder("b");
    // Exactly what a marker of this program holds, and another text: neither may look like a
    // collision of two different folders.
    for (const std::string stale : {"SORVALEN-140", "something else"}) {
        WriteTextFile(a + "ZOWK.TMP", stale, TextEncoding::Ansi);
        EXPECT_FALSE(CollisionTest(fs, a, b));
        EXPECT_TRUE(ListDirectory(a).empty());
        EXPECT_TRUE(ListDirectory(b).empty());
    }
}

TEST_F(CollisionTestCase, AMissingDestinationFolderFailsSilentlyAndTheFolderCheckReports) {
    const auto src = Folder("src");
    WriteFile(src + "f", "1");
    drives.networkPrefixes.push_back(src);
    // A destination that cannot be created: its parent is a file.
    WriteFile(temp / "plain", "");
    AddJob("f", src, temp / "plain/sub/");
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(view.skipLog[0],
                ::testing::EndsWith(ReasonEnglish(SkipReason::DestinationFolderMissing)));
}

TEST_F(CollisionTestCase, ANetworkRunWarnsTestsEveryJobAndSkipsAHiddenCollision) {
    const auto share = Folder("share"), local = Folder("local"), other = Folder("other");
    ASSERT_EQ(symlink((temp / "share").c_str(), (temp / "mounted").c_str()), 0);
    WriteFile(share + "x", "x");
    WriteFile(local + "y", "y");
    drives.networkPrefixes.push_back(temp / "mounted/");
    // A network file system may report other inode numbers for the same folder: only the
    // marker can tell.
    fs.onStat = [&](const std::string& path, FileStat* out) -> long {
        if (path != temp / "mounted/") return FaultFileSystem::kPass;
        const int r = fs.PosixFileSystem::Stat(path, out);
        out->inode += 1;
        return r;
    };
    AddJob("x", temp / "mounted/", share);  // one folder under two names
    AddJob("y", local, other);              // a local job of a network run

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    ASSERT_GE(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[0].message,
              "The operation contains paths to the network. The program will test for "
              "collisions for each file.");
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + temp / "mounted/x\" - Reason: " +
                                          ReasonEnglish(SkipReason::NetworkCollision)));
    EXPECT_EQ(ReadFile(share + "x"), "x");
    EXPECT_EQ(ReadFile(other + "y"), "y");
    EXPECT_EQ(ListDirectory(share), std::vector<std::string>{"x"});
    EXPECT_EQ(ListDirectory(other), std::vector<std::string>{"y"});
}

}  // namespace
}  // namespace sorvalen::test
