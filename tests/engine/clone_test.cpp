// Whole-file clones where the destination shares extents, and the block copy where it cannot.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/engine_fixture.h"
#include "support/loop_mount.h"

namespace sorvalen::test {
namespace {

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;

class CloneTest : public EngineFixture {};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// A file of size bytes with data only at offset (1 MiB of it), mode 0640 and set times.
void MakeSparseFile(const std::string& path, std::int64_t size, std::int64_t offset) {
    const std::string data = PatternContent(1 << 20, 3);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), ssize_t(data.size()));
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    SetFileTimes(path, 1000000000, 5, 1100000000, 7);
}

TEST_F(CloneTest, AClonedCopyIsVerifiedKeepsHolesModeAndTimesAndJumpsTheBarsToTheEnd) {
    for (const char* type : {"xfs", "btrfs"}) {
        SCOPED_TRACE(type);
        LoopMount mount(type);
        if (!mount.Unavailable().empty()) {
            std::cout << "[ skipped  ] " << type << ": " << mount.Unavailable() << "\n";
            continue;
        }
        SetUp();
        fs.onClone = nullptr;  // the real clone
        fs.reads = fs.copyRanges = fs.clones = 0;
        view = RecordingView{};
        list.Clear();
        const std::string src = mount.Path() + "src/", dst = mount.Path() + "dst/";
        MakeDirs(src);
        MakeDirs(dst);
        const std::int64_t size = 64 << 20;
        MakeSparseFile(src + "sparse", size, 20 << 20);
        WriteFile(src + "small", "small");
        AddJob("sparse", src, dst);
        AddJob("small", src, dst);

        EXPECT_EQ(Run(), RunOutcome::Completed);

        EXPECT_EQ(fs.clones, 2);
        EXPECT_EQ(fs.reads + fs.copyRanges, 0);
        const struct stat source = StatOf(src + "sparse"), copy = StatOf(dst + "sparse");
        EXPECT_EQ(copy.st_size, size);
        EXPECT_LE(copy.st_blocks, source.st_blocks);
        EXPECT_EQ(ReadFile(dst + "sparse"), ReadFile(src + "sparse"));
        EXPECT_EQ(ReadFile(dst + "small"), "small");
        EXPECT_EQ(copy.st_mode & 07777, 0640u);
        EXPECT_EQ(copy.st_mtim.tv_sec, 1100000000);
        EXPECT_EQ(copy.st_mtim.tv_nsec, 7);
        // Nothing in between: each file is done in one step.
        EXPECT_THAT(view.currentPercents, Each(AnyOf(0, 100)));
        EXPECT_EQ(view.currentPercents.back(), 100);
        EXPECT_EQ(view.allPercents.back(), 100);
        EXPECT_TRUE(ListDirectory(dst).size() == 2u);
    }
}

TEST_F(CloneTest, ClonesWaitForOneFlushWhateverTheirSizeWhileWrittenCopiesFillAGroup) {
    LoopMount mount("xfs");
    if (!mount.Unavailable().empty()) GTEST_SKIP() << mount.Unavailable();
    // Three files of 160 MiB each: written, two of them fill a group (256 MiB); cloned, they
    // share the source's extents and the group waits for its end.
    for (const bool cloned : {true, false}) {
        SCOPED_TRACE(cloned ? "cloned" : "written");
        const std::string at = mount.Path() + (cloned ? "c/" : "w/");
        const std::string src = at + "src/", dst = at + "dst/";
        MakeDirs(src);
        MakeDirs(dst);
        list.Clear();
        for (const char* name : {"a", "b", "c"}) {
            MakeSparseFile(src + name, std::int64_t{160} << 20, std::int64_t{100} << 20);
            AddJob(name, src, dst);
        }
        fs.onClone = nullptr;  // the real clone
        if (!cloned) fs.onClone = [](int) -> long { return -EOPNOTSUPP; };
        fs.fileSystemSyncs = 0;
        fs.clones = 0;

        EXPECT_EQ(Run(), RunOutcome::Completed);

        EXPECT_EQ(fs.clones, cloned ? 3 : 1);
        EXPECT_EQ(fs.fileSystemSyncs, cloned ? 1 : 2);
        EXPECT_EQ(ReadFile(dst + "c"), ReadFile(src + "c"));
    }
}

TEST_F(CloneTest, ARefusedCloneIsNotTriedAgainForThePairAndOtherFailuresAre) {
    struct Case {
        const char* name;
        long answer;       // what every clone answers
        int clonesOnDisk;  // clones tried for the three jobs within the temporary folder
    };
    const Case cases[] = {
        {"not supported", -EOPNOTSUPP, 1},
        {"across file systems", -EXDEV, 1},
        {"no space", -ENOSPC, 3},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = std::to_string(++round);
        const auto src = Folder(at + "/src"), dst = Folder(at + "/dst");
        TempDir shm("/dev/shm");
        const std::string other = shm / "";
        list.Clear();
        for (const char* name : {"a", "b", "c"}) {
            WriteFile(src + name, PatternContent(70000, static_cast<unsigned>(name[0])));
            AddJob(name, src, dst);
        }
        AddJob("a", src, other);
        fs.clones = 0;
        fs.onClone = [&](int) -> long { return c.answer; };

        EXPECT_EQ(Run(), RunOutcome::Completed);

        // The job to the other file system is a pair of its own, unless both are one.
        const bool twoPairs = StatOf(dst).st_dev != StatOf(other).st_dev;
        const int otherPair = c.clonesOnDisk == 1 && !twoPairs ? 0 : 1;
        EXPECT_EQ(fs.clones, c.clonesOnDisk + otherPair);
        for (const char* name : {"a", "b", "c"}) {
            EXPECT_EQ(ReadFile(dst + name), ReadFile(src + name)) << name;
        }
        EXPECT_EQ(ReadFile(other + "a"), ReadFile(src + "a"));
    }
}

}  // namespace
}  // namespace sorvalen::test
