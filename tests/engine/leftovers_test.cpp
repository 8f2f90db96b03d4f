// Temporary copies left by a killed run are removed by a later run into the same folder; a live
// run's copy and anything of the user's are never touched.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>

#include "engine/leftovers.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class LeftoversTest : public EngineFixture {};

TEST_F(LeftoversTest, OnlyOurNamesCount) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".sorvalen-0123456789.part", true},   {".sorvalen-abcdefghij.part", true},
        {".sorvalen-ABCDEFGHIJ.part", false},  {".sorvalen-012345678.part", false},
        {".sorvalen-0123456789.partx", false}, {"sorvalen-0123456789.part", false},
        {".sorvalen-01234567-9.part", false},  {"notes.part", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsTemporaryCopyName(c.name), c.ours) << c.name;
}

TEST_F(LeftoversTest, LeftoversNobodyHoldsAreRemovedAndNothingElse) {
    const auto dst = Folder("dst");
    const std::string stale = ".sorvalen-aaaaaaaaaa.part", held = ".sorvalen-bbbbbbbbbb.part",
                      link = ".sorvalen-cccccccccc.part", folder = ".sorvalen-dddddddddd.part",
                      twoNames = ".sorvalen-eeeeeeeeee.part";
    WriteFile(dst + stale, "half a copy");
    WriteFile(dst + held, "a live run's copy");
    WriteFile(dst + "user.part", "mine");
    WriteFile(dst + "target", "target");
    ASSERT_EQ(symlink("target", (dst + link).c_str()), 0);
    ASSERT_EQ(::link((dst + "target").c_str(), (dst + twoNames).c_str()), 0);
    Folder("dst/" + folder);
    const int holder = open((dst + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    // Links and second names are only removed once they are a few seconds old.
    const int dstFd = fs.OpenFolder(dst);
    ASSERT_GE(dstFd, 0);
    RemoveStaleTemporaryCopies(fs, dstFd, std::time(nullptr));
    EXPECT_THAT(ListDirectory(dst),
                UnorderedElementsAre(held, link, folder, twoNames, "target", "user.part"));

    RemoveStaleTemporaryCopies(fs, dstFd, std::time(nullptr) + 60);
    fs.Close(dstFd);
    EXPECT_THAT(ListDirectory(dst), UnorderedElementsAre(held, folder, "target", "user.part"));
    EXPECT_EQ(ReadFile(dst + "target"), "target");
    close(holder);
}

TEST_F(LeftoversTest, ARunIntoAFolderRemovesWhatAKilledRunLeft) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "a");
    WriteFile(dst + ".sorvalen-0000000000.part", "left by a killed run");
    AddJob("a", src, dst);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_THAT(ListDirectory(dst), ElementsAre("a"));
}

TEST_F(LeftoversTest, ATemporaryNameSomeoneElseHoldsIsGivenUp) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "a");
    AddJob("a", src, dst);
    int calls = 0;
    // The first temporary copy is found locked the instant after it was made.
    fs.onLockExclusive = [&](int) -> long {
        return ++calls == 2 ? -EWOULDBLOCK : FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "a"), "a");
}

TEST_F(LeftoversTest, ACopyThatAnotherRunsCleanUpRemovedBeforeItWasLockedIsMadeAgain) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "a");
    AddJob("a", src, dst);
    int calls = 0;
    // Between the creation of the first temporary copy and its lock, a clean-up (of another run
    // into the folder) takes the copy for a leftover, and removes it.
    fs.onLockExclusive = [&](int) -> long {
        if (++calls == 2) {
            const int dstFd = fs.OpenFolder(dst);
            RemoveStaleTemporaryCopies(fs, dstFd, std::time(nullptr));
            fs.Close(dstFd);
        }
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);
    EXPECT_EQ(ReadFile(dst + "a"), "a");
    EXPECT_THAT(ListDirectory(dst), ElementsAre("a"));
}

TEST_F(LeftoversTest, ACleanUpBetweenTheCopysCloseAndItsRenameLeavesItAlone) {
    // A named copy is closed for its deferred write errors before it takes its name; another
    // run's clean-up of the folder that comes right then still finds it locked.
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "the copy");
    WriteFile(dst + "a", "the old file");
    AddJob("a", src, dst);
    int copyFd = -1;
    bool cleaned = false;
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        copyFd = fs.PosixFileSystem::CreateExclusive(path, 0600);
        return copyFd;
    };
    fs.onClose = [&](int fd) -> long {
        if (fd != copyFd || cleaned) return FaultFileSystem::kPass;
        cleaned = true;
        const int closed = fs.PosixFileSystem::Close(fd);
        const int dstFd = fs.OpenFolder(dst);
        RemoveStaleTemporaryCopies(fs, dstFd, std::time(nullptr));
        fs.Close(dstFd);
        return closed;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(ReadFile(dst + "a"), "the copy");
    EXPECT_THAT(ListDirectory(dst), ElementsAre("a"));
}

// With no descriptor to spare for the lock (EMFILE), the copy stays open, and so locked, up to its
// rename: another run's clean-up that comes right before the rename leaves it alone.
TEST_F(LeftoversTest, WithoutADescriptorToSpareTheCopyStaysLockedUntilItsName) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "the copy");
    WriteFile(dst + "a", "the old file");
    AddJob("a", src, dst);
    fs.onDuplicate = [](int) -> long { return -EMFILE; };
    bool cleaned = false;
    fs.onRename = [&](const std::string& from, const std::string&) -> long {
        if (cleaned || from.empty()) return FaultFileSystem::kPass;
        cleaned = true;
        const int dstFd = fs.OpenFolder(dst);
        RemoveStaleTemporaryCopies(fs, dstFd, std::time(nullptr));
        fs.Close(dstFd);
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(ReadFile(dst + "a"), "the copy");
    EXPECT_THAT(ListDirectory(dst), ElementsAre("a"));
}

}  // namespace
}  // namespace sorvalen::test
