// The temporary copy from its creation to its name or its removal: it never replaces what it may
// not, a taken name leaves it whole for another try, nothing of it stays behind when it goes,
// and a named copy stays locked against another run's clean-up from its creation to its name,
// across the close that reports deferred write errors (also with no descriptor to spare).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/temp_copy.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// True when another open file of path cannot take a lock on it: someone holds one.
bool LockedByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

struct Kind {
    const char* label;
    bool unnamed;  // the file system makes copies without a name
};

class TempCopyTest : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        fs.unnamedCopies = GetParam().unnamed;
        folder = fs.OpenFolder(dir.Path());
        ASSERT_GE(folder, 0);
        const int made =
            GetParam().unnamed ? copy.CreateUnnamed(fs, folder) : copy.CreateNamed(fs, folder);
        ASSERT_EQ(made, 0);
        ASSERT_EQ(fs.Write(copy.Fd(), "the copy", 8), 8);
    }
    void TearDown() override { fs.Close(folder); }

    int Commit(const std::string& name, bool replace) {
        NoReplaceWay way = NoReplaceWay::Unknown;
        const char* call = nullptr;
        return copy.Commit(fs, name, replace, &way, &call);
    }

    TempDir dir;
    FaultFileSystem fs;
    int folder = -1;
    TempCopy copy;
};

TEST_P(TempCopyTest, TakesAFreeNameAndLeavesNothingElse) {
    EXPECT_EQ(Commit("a", /*replace=*/false), 0);
    EXPECT_EQ(copy.state(), TempCopy::State::Placed);
    copy.Close(fs);
    EXPECT_EQ(ReadFile(dir / "a"), "the copy");
    EXPECT_THAT(ListDirectory(dir.Path()), ElementsAre("a"));
}

TEST_P(TempCopyTest, ATakenNameIsNeverReplacedAndTheCopyStaysForTheDecision) {
    WriteFile(dir / "a", "the user's file");
    const TempCopy::State before = copy.state();
    EXPECT_EQ(Commit("a", /*replace=*/false), -EEXIST);
    EXPECT_EQ(ReadFile(dir / "a"), "the user's file");
    EXPECT_EQ(copy.state(), before);
    // The decision lets it replace the file: it does, and no hidden name is left.
    EXPECT_EQ(Commit("a", /*replace=*/true), 0);
    copy.Close(fs);
    EXPECT_EQ(ReadFile(dir / "a"), "the copy");
    EXPECT_THAT(ListDirectory(dir.Path()), ElementsAre("a"));
}

TEST_P(TempCopyTest, DiscardedItLeavesNothing) {
    WriteFile(dir / "a", "the user's file");
    copy.Discard(fs);
    EXPECT_EQ(copy.state(), TempCopy::State::None);
    EXPECT_THAT(ListDirectory(dir.Path()), ElementsAre("a"));
    // Once placed, it is the destination: a late discard removes nothing.
    TempCopy placed;
    ASSERT_EQ(placed.CreateNamed(fs, folder), 0);
    NoReplaceWay way = NoReplaceWay::Unknown;
    const char* call = nullptr;
    ASSERT_EQ(placed.Commit(fs, "b", false, &way, &call), 0);
    placed.Discard(fs);
    EXPECT_THAT(ListDirectory(dir.Path()), UnorderedElementsAre("a", "b"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TempCopyTest,
                         ::testing::Values(Kind{"Named", false}, Kind{"Unnamed", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A named copy keeps its lock from its creation through its close to its name, with a second
// descriptor or, with none to spare, by staying open.
class NamedCopyLock : public ::testing::TestWithParam<bool> {};

TEST_P(NamedCopyLock, HoldsFromCreationToName) {
    TempDir dir;
    FaultFileSystem fs;
    const bool descriptorsLeft = GetParam();
    if (!descriptorsLeft) fs.onDuplicate = [](int) -> long { return -EMFILE; };
    const int folder = fs.OpenFolder(dir.Path());
    ASSERT_GE(folder, 0);
    TempCopy copy;
    ASSERT_EQ(copy.CreateNamed(fs, folder), 0);
    const std::string hidden = dir / copy.Name();
    EXPECT_TRUE(LockedByAnother(hidden));
    const char* call = nullptr;
    EXPECT_EQ(copy.KeepLockAndClose(fs, &call), 0);
    EXPECT_STREQ(call, descriptorsLeft ? "close" : "fsync");
    EXPECT_EQ(copy.state(), TempCopy::State::ClosedLocked);
    EXPECT_TRUE(LockedByAnother(hidden));
    NoReplaceWay way = NoReplaceWay::Unknown;
    EXPECT_EQ(copy.Commit(fs, "a", false, &way, &call), 0);
    EXPECT_TRUE(LockedByAnother(dir / "a"));
    copy.Close(fs);
    EXPECT_FALSE(LockedByAnother(dir / "a"));
    EXPECT_THAT(ListDirectory(dir.Path()), ElementsAre("a"));
    fs.Close(folder);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, NamedCopyLock, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ToSpare" : "NoneToSpare");
});

}  // namespace
}  // namespace sorvalen::test
