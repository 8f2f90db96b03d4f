// The marker test that tells whether two folder texts lead to one folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "engine/checks.h"
#include "engine/reasons.h"
#include "support/engine_fixture.h"
#include "toolkit/textfile.h"

namespace sorvalen::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CollisionTestCase : public EngineFixture {};

// The marker test of two folders held by their texts, as a run holds the folders it adds.
Collision CollisionOf(FaultFileSystem& fs, const std::string& source,
                      const std::string& destination) {
    const int sourceFd = fs.OpenFolder(source);
    const int destinationFd = fs.OpenFolder(destination);
    const Collision collision = CollisionTest(fs, sourceFd, destinationFd);
    fs.Close(sourceFd);
    fs.Close(destinationFd);
    return collision;
}

TEST_F(CollisionTestCase, TwoNamesOfOneFolderCollideAndNoMarkerStays) {
    const auto real = Folder("real");
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "alias").c_str()), 0);
    EXPECT_EQ(CollisionOf(fs, real, temp / "alias/"), Collision::Same);
    EXPECT_TRUE(ListDirectory(real).empty());
}

TEST_F(CollisionTestCase, TwoFoldersDoNotCollideAndNoMarkerStays) {
    const auto a = Folder("a"), b = Folder("b");
    EXPECT_EQ(CollisionOf(fs, a, b), Collision::Distinct);
    EXPECT_TRUE(ListDirectory(a).empty());
    EXPECT_TRUE(ListDirectory(b).empty());
}

// A network client answers lstat from its cache: through one mount the marker that the other
// mount has just removed still shows, with its size or with the size of an earlier file of that
// name. The content read now decides, so the next job of the folder is still caught.
TEST_F(CollisionTestCase, ACachedLstatOfAGoneMarkerDoesNotHideACollision) {
    const auto real = Folder("real");
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "alias").c_str()), 0);
    const std::string alias = temp / "alias/";
    for (const std::int64_t cachedSize : {std::int64_t{12}, std::int64_t{11}}) {
        SCOPED_TRACE(cachedSize);
        fs.onLstat = [&](const std::string& path, FileStat* out) -> long {
            if (path != alias + "ZOWK.TMP") return FaultFileSystem::kPass;
            *out = FileStat{};
            out->isRegular = true;
            out->size = cachedSize;
            return 0;
        };
        EXPECT_EQ(CollisionOf(fs, alias, real), Collision::Same);
        EXPECT_TRUE(ListDirectory(real).empty());
        // Two different folders: the cached marker is no one's file and is left as it is.
        const auto other = Folder("other" + std::to_string(cachedSize));
        EXPECT_EQ(CollisionOf(fs, alias, other), Collision::Distinct);
        EXPECT_TRUE(ListDirectory(other).empty());
    }
}

TEST_F(CollisionTestCase, AStaleMarkerFromAnInterruptedRunIsRemovedFirst) {
    const auto a = Folder("a"), b = Folder("b");
    // Exactly what a marker of this program holds, in either folder: it must not look like a
    // collision of two different folders.
    for (const std::string& folder : {a, b}) {
        WriteTextFile(folder + "ZOWK.TMP", "SORVALEN-140", TextEncoding::Ansi);
        EXPECT_EQ(CollisionOf(fs, a, b), Collision::Distinct);
        EXPECT_TRUE(ListDirectory(a).empty());
        EXPECT_TRUE(ListDirectory(b).empty());
    }
}

// A file of the user's that happens to be named ZOWK.TMP is never deleted or overwritten, also
// when it is a job's own source: the test reports that it could not be made.
TEST_F(CollisionTestCase, AUsersFileNamedLikeTheMarkerIsLeftAlone) {
    struct Case {
        const char* name;
        std::string content;
        bool inSource;
    };
    const Case cases[] = {
        {"other text in source", "my notes", true},
        {"other text in destination", "my notes", false},
        {"marker text plus more", "SORVALEN-140 and more", true},
        {"marker text with a newline", "SORVALEN-140\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = Folder(std::string("a-") + c.name), b = Folder(std::string("b-") + c.name);
        const std::string marker = (c.inSource ? a : b) + "ZOWK.TMP";
        WriteFile(marker, c.content);
        EXPECT_EQ(CollisionOf(fs, a, b), Collision::Undecided);
        EXPECT_EQ(ReadFile(marker), c.content);
        EXPECT_EQ(ListDirectory(c.inSource ? b : a).size(), 0u);
    }
    // A link of that name is the user's too, and so is its target.
    const auto a = Folder("link-a"), b = Folder("link-b");
    WriteFile(temp / "target", "SORVALEN-140");
    ASSERT_EQ(symlink((temp / "target").c_str(), (a + "ZOWK.TMP").c_str()), 0);
    EXPECT_EQ(CollisionOf(fs, a, b), Collision::Undecided);
    EXPECT_EQ(ReadFile(temp / "target"), "SORVALEN-140");
    EXPECT_EQ(ListDirectory(a), std::vector<std::string>{"ZOWK.TMP"});
}

TEST_F(CollisionTestCase, AJobWhoseSourceIsNamedLikeTheMarkerIsCopiedIntact) {
    const auto share = Folder("share"), local = Folder("local");
    WriteFile(share + "ZOWK.TMP", "the user's own data");
    drives.networkPrefixes.push_back(share);
    AddJob("ZOWK.TMP", share, local);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(share + "ZOWK.TMP"), "the user's own data");
    EXPECT_EQ(ReadFile(local + "ZOWK.TMP"), "the user's own data");
}

// One folder under two network names that stat tells apart, with a user's ZOWK.TMP in it: a move
// is skipped, since deleting its source would delete the only copy.
TEST_F(CollisionTestCase, AnUndecidedTestSkipsAMove) {
    const auto share = Folder("share");
    ASSERT_EQ(symlink((temp / "share").c_str(), (temp / "mounted").c_str()), 0);
    const std::string mounted = temp / "mounted/";
    WriteFile(share + "ZOWK.TMP", "my notes");
    WriteFile(share + "x", "the only copy");
    drives.networkPrefixes.push_back(mounted);
    fs.onStat = [&](const std::string& path, FileStat* out) -> long {
        if (path != mounted) return FaultFileSystem::kPass;
        const int r = fs.PosixFileSystem::Stat(path, out);
        out->inode += kAnotherMountsInode;
        return r;
    };
    AddJob("x", mounted, share, /*move=*/true);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + mounted + "x\" - Reason: " +
                                          ReasonEnglish(SkipReason::NetworkCollision)));
    EXPECT_EQ(ReadFile(share + "x"), "the only copy");
    EXPECT_EQ(ReadFile(share + "ZOWK.TMP"), "my notes");
}

// A marker that cannot be written decides nothing either: the move keeps its source.
TEST_F(CollisionTestCase, AMarkerThatCannotBeWrittenSkipsAMoveAndLetsACopyGoOn) {
    const auto share = Folder("share");
    const auto other = Folder("other");
    const std::string mounted = temp / "mounted/";
    ASSERT_EQ(symlink((temp / "share").c_str(), (temp / "mounted").c_str()), 0);
    WriteFile(other + "x", "the only copy");
    WriteFile(other + "y", "a copy");
    drives.networkPrefixes.push_back(mounted);
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        return path.size() >= 8 && path.substr(path.size() - 8) == "ZOWK.TMP"
                   ? -EACCES
                   : FaultFileSystem::kPass;
    };
    AddJob("x", other, mounted, /*move=*/true);
    AddJob("y", other, mounted);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(other + "x"), "the only copy");
    EXPECT_FALSE(PathExists(share + "x"));
    EXPECT_EQ(ReadFile(share + "y"), "a copy");
    EXPECT_THAT(view.skipLog,
                ElementsAre(AllOf(HasSubstr(other + "x"),
                                  HasSubstr(ReasonEnglish(SkipReason::NetworkCollision)))));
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
        out->inode += kAnotherMountsInode;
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

// The test is made once per pair of folders, before the pair's first job, however many jobs the
// pair has, where they come in the list and how many jobs go at once; its answer holds for the
// pair's later jobs.
TEST_F(CollisionTestCase, TheTestIsMadeOncePerPairOfFolders) {
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        list.Clear();
        view = RecordingView{};
        const std::string root = "jobs" + std::to_string(jobs) + "/";
        const auto share = Folder(root + "share"), b = Folder(root + "b"), c = Folder(root + "c");
        const std::string mounted = temp / root + "mounted/";
        ASSERT_EQ(
            symlink((temp / root + "share").c_str(), mounted.substr(0, mounted.size() - 1).c_str()),
            0);
        drives.networkPrefixes = {temp / root};
        fs.onStat = [&](const std::string& path, FileStat* out) -> long {
            if (path != mounted) return FaultFileSystem::kPass;
            const int r = fs.PosixFileSystem::Stat(path, out);
            out->inode += kAnotherMountsInode;  // another mount of the same folder
            return r;
        };
        std::atomic<int> markers{0};
        fs.onCreateExclusive = [&](const std::string& path) -> long {
            if (path.size() >= 8 && path.compare(path.size() - 8, 8, "ZOWK.TMP") == 0) ++markers;
            return FaultFileSystem::kPass;
        };
        for (int i = 0; i < 6; ++i) WriteFile(share + "f" + std::to_string(i), std::to_string(i));
        for (const int i : {0, 1, 2}) AddJob("f" + std::to_string(i), share, b);
        for (const int i : {0, 1}) AddJob("f" + std::to_string(i), share, c);
        for (const int i : {3, 4}) AddJob("f" + std::to_string(i), share, b);
        for (const int i : {5, 4}) AddJob("f" + std::to_string(i), mounted, share);
        options.jobs = jobs;

        EXPECT_EQ(Run(), RunOutcome::Skipped);

        EXPECT_EQ(markers.load(), 3);
        EXPECT_THAT(ListDirectory(b), ElementsAre("f0", "f1", "f2", "f3", "f4"));
        EXPECT_THAT(ListDirectory(c), ElementsAre("f0", "f1"));
        EXPECT_EQ(ListDirectory(share).size(), 6u);
        EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + mounted + "f5\" - Reason: " +
                                                  ReasonEnglish(SkipReason::NetworkCollision),
                                              "Skipped file \"" + mounted + "f4\" - Reason: " +
                                                  ReasonEnglish(SkipReason::NetworkCollision)));
        fs.onStat = nullptr;
        fs.onCreateExclusive = nullptr;
    }
}

}  // namespace
}  // namespace sorvalen::test
