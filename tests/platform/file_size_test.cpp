#include "platform/file_size.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/foreign_lock.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kFallback = -7;  // callers pass 0; -7 tells the fallback from a size

// The real file system, counting descriptors so that a leak shows.
class CountingFileSystem : public PosixFileSystem {
  public:
    int OpenRead(const std::string& path) override {
        return Counted(PosixFileSystem::OpenRead(path));
    }
    int OpenReadAt(int folderFd, const std::string& name, FolderWriters writers) override {
        return Counted(PosixFileSystem::OpenReadAt(folderFd, name, writers));
    }
    int OpenFolder(const std::string& path) override {
        return Counted(PosixFileSystem::OpenFolder(path));
    }
    int Counted(int fd) {
        if (fd >= 0) ++opened;
        return fd;
    }
    int Close(int fd) override {
        ++closed;
        return PosixFileSystem::Close(fd);
    }
    int opened = 0;
    int closed = 0;
};

class FileSizeOfTest : public ::testing::Test {
  protected:
    // FileSizeOf through the counting file system; every descriptor it opened is closed.
    std::int64_t SizeOf(const std::string& path) {
        // A new object for each call, so the two counters describe this one lookup and the message
        // names the path that leaked.
        CountingFileSystem fs;
        const std::int64_t size = FileSizeOf(path, kFallback, fs);
        EXPECT_EQ(fs.opened, fs.closed) << path;
        return size;
    }
    TempDir dir_;
};

TEST_F(FileSizeOfTest, SizesOfFilesAndFallbacks) {
    WriteFile(dir_ / "empty", "");
    WriteFile(dir_ / "five", "12345");
    test::MakeDirs(dir_ / "folder");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // opening it could block
    ASSERT_EQ(symlink((dir_ / "five").c_str(), (dir_ / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "gone").c_str(), (dir_ / "dangling").c_str()), 0);
    // This link points at itself; following it would end in ELOOP and give the fallback instead of
    // 0.
    ASSERT_EQ(symlink("loop", (dir_ / "loop").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "folder").c_str(), (dir_ / "folder-link").c_str()), 0);

    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"empty", 0},
        {"five", 5},
        {"missing", kFallback},
        {"folder", kFallback},
        {"fifo", kFallback},
        // Links are copied as links, never followed: 0 bytes whatever they point at.
        {"link", 0},
        {"dangling", 0},
        {"loop", 0},
        {"folder-link", 0},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SizeOf(dir_ / name), expected) << name;
    // Also covers the call without a file system argument.
    EXPECT_EQ(FileSizeOf(dir_ / "missing", 0), 0);
}

TEST_F(FileSizeOfTest, AFileOfFiveGigabytesHasItsFull64BitSize) {
    const std::string path = dir_ / "big.bin";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 5,368,709,120 does not fit in 32 bits: cut down it would read as 1,073,741,824. The LL keeps
    // the multiplication itself from overflowing int.
    constexpr std::int64_t kFiveGigabytes = 5LL * 1024 * 1024 * 1024;
    ASSERT_EQ(ftruncate(fd, kFiveGigabytes), 0);  // sparse: no disk space used
    close(fd);
    EXPECT_EQ(SizeOf(path), kFiveGigabytes);
}

TEST_F(FileSizeOfTest, AFileHeldByAnotherProgramsExclusiveOpenGivesTheFallback) {
    const std::string path = dir_ / "held.bin";
    WriteFile(path, "12345");
    test::ForeignLock holder(path);
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(SizeOf(path), kFallback);
    holder.Release();
    EXPECT_EQ(SizeOf(path), 5);
}

// This process's own lock (a run holding the file it copies) is no other holder: the file
// counts, measured one by one or against a snapshot.
TEST_F(FileSizeOfTest, AFileThisProcessHoldsCountsItsSize) {
    const std::string path = dir_ / "own.bin";
    WriteFile(path, "12345");
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SizeOf(path), 5);
    EXPECT_EQ(FileSizeOfBySnapshot(path, kFallback, SystemFileSystem(), FlockSnapshot::Read()), 5);
    close(holder);
}

}  // namespace
}  // namespace sorvalen

namespace sorvalen {
namespace {

TEST(FlockSnapshotTest, ParsesHeldFlocksAndIgnoresOtherLocksAndWaiters) {
    // The text has the layout of /proc/locks: the device as major:minor in hex, then the inode in
    // decimal. The arrow marks a request that waits for the lock listed under the same number.
    const FlockSnapshot snapshot = FlockSnapshot::Parse(
        "1: FLOCK  ADVISORY  WRITE 4273 fe:00:10953419 0 EOF\n"
        "2: POSIX  ADVISORY  WRITE 4274 fe:00:777 0 EOF\n"
        "3: FLOCK  ADVISORY  READ 4275 08:11:42 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 4276 08:11:43 0 EOF\n"
        "garbage\n");
    // A line that cannot be parsed is passed over and does not make the whole snapshot invalid.
    ASSERT_TRUE(snapshot.Valid());
    EXPECT_TRUE(snapshot.Holds(makedev(0xfe, 0x00), 10953419));
    // 08:11 is hex, so the minor number is 17. This is a shared lock, and it counts as held
    // because an exclusive one could not be had beside it.
    EXPECT_TRUE(snapshot.Holds(makedev(0x08, 0x11), 42));
    EXPECT_FALSE(snapshot.Holds(makedev(0xfe, 0x00), 777));  // fcntl locks do not meet flock
    EXPECT_FALSE(snapshot.Holds(makedev(0x08, 0x11), 43));   // only waiting
}

TEST(FlockSnapshotTest, GivesTheSameAnswersAsTheExclusiveOpen) {
    test::TempDir dir;
    test::WriteFile(dir / "free", std::string(1234, 'x'));
    test::WriteFile(dir / "held", std::string(99, 'x'));
    mkfifo((dir / "fifo").c_str(), 0600);
    symlink("free", (dir / "link").c_str());
    symlink("gone", (dir / "dangling").c_str());
    test::ForeignLock holder(dir / "held");
    ASSERT_TRUE(holder.Held());
    const FlockSnapshot locks = FlockSnapshot::Read();
    ASSERT_TRUE(locks.Valid());
    for (const char* name : {"free", "held", "fifo", "missing", "link", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSizeOfBySnapshot(dir / name, -7, SystemFileSystem(), locks),
                  FileSizeOf(dir / name, -7));
    }
    EXPECT_EQ(FileSizeOfBySnapshot(dir.Path(), -7, SystemFileSystem(), locks), -7);
}

// Two folders a/ and b/ holding an entry of every kind (a folder, a file, a FIFO, which is never
// opened since it could block, a link and a dangling link), and b/held held by another program's
// exclusive flock while the returned holder lives.
std::unique_ptr<test::ForeignLock> EveryKindInTwoFolders(const test::TempDir& dir) {
    for (const char* folder : {"a/", "b/"}) {
        const std::string base = dir / folder;
        test::MakeDirs(base + "sub");
        test::WriteFile(base + "free", std::string(1234, 'x'));
        test::WriteFile(base + "held", std::string(99, 'x'));
        mkfifo((base + "fifo").c_str(), 0600);
        symlink("free", (base + "link").c_str());
        symlink("gone", (base + "dangling").c_str());
    }
    return std::make_unique<test::ForeignLock>(dir / "b/held");
}

TEST(FileSizesTest, GivesTheSnapshotsAnswerForEveryKindOfEntry) {
    test::TempDir dir;
    const auto holder = EveryKindInTwoFolders(dir);
    ASSERT_TRUE(holder->Held());
    const FlockSnapshot locks = FlockSnapshot::Read();
    ASSERT_TRUE(locks.Valid());
    // Back and forth between the folders, so that the held folder changes in between; "" is the
    // folder itself.
    const std::vector<std::pair<std::string, std::string>> looks = {
        {"a/", "free"},        {"a/", "held"},     {"b/", "held"},     {"b/", "free"},
        {"a/", "fifo"},        {"a/", "link"},     {"a/", "dangling"}, {"b/", "link"},
        {"b/", "sub"},         {"b/", ""},         {"a/", "missing"},  {"missing/", "free"},
        {"a/", "sub/../free"}, {"b/", "dangling"},
    };
    FileSizes sizes(SystemFileSystem());
    for (const auto& [folder, name] : looks) {
        SCOPED_TRACE(folder + name);
        EXPECT_EQ(sizes.Of(dir / folder, name, -7),
                  FileSizeOfBySnapshot(dir / folder + name, -7, SystemFileSystem(), locks));
    }
    EXPECT_EQ(sizes.Of(dir / "a/", "free", -7), 1234);
    EXPECT_EQ(sizes.Of(dir / "b/", "held", -7), -7);
}

TEST(FileSizesTest, WithoutASnapshotEachFileIsOpenedAsFileSizeOfOpensIt) {
    test::TempDir dir;
    const auto holder = EveryKindInTwoFolders(dir);
    ASSERT_TRUE(holder->Held());
    const std::vector<std::pair<std::string, std::string>> looks = {
        {"a/", "free"}, {"a/", "held"},    {"b/", "held"},       {"b/", "free"},
        {"a/", "fifo"}, {"a/", "link"},    {"a/", "dangling"},   {"b/", "sub"},
        {"b/", ""},     {"a/", "missing"}, {"missing/", "free"}, {"b/", "dangling"},
    };
    CountingFileSystem fs;
    {
        ASSERT_FALSE(fs.PrefersLockSnapshot(looks.size()));
        FileSizes sizes(fs, FlockSnapshot::ForFiles(fs, looks.size()), ReadCredentials::Current());
        for (const auto& [folder, name] : looks) {
            SCOPED_TRACE(folder + name);
            EXPECT_EQ(sizes.Of(dir / folder, name, -7), FileSizeOf(dir / folder + name, -7));
        }
        EXPECT_EQ(sizes.Of(dir / "b/", "held", -7), -7);
    }
    EXPECT_EQ(fs.opened, fs.closed);
    EXPECT_TRUE(FlockSnapshot::ForFiles(fs, 100000).Valid());
}

TEST(FileSizesTest, FilesCountedBeforeTheSnapshotCameAreSettledByIt) {
    // The snapshot comes only after the first files were counted (as while the kernel waits for
    // its grace period): what they counted of a held file is taken back, and later files are
    // judged by the snapshot at once. Either way the total is FileSizeOf's.
    test::TempDir dir;
    test::WriteFile(dir / "free", std::string(1234, 'x'));
    test::WriteFile(dir / "held", std::string(99, 'x'));
    test::WriteFile(dir / "late-held", std::string(7, 'x'));
    symlink("free", (dir / "link").c_str());
    std::vector<std::unique_ptr<test::ForeignLock>> holders;
    for (const char* name : {"held", "late-held"}) {
        holders.push_back(std::make_unique<test::ForeignLock>(dir / name));
        ASSERT_TRUE(holders.back()->Held());
    }
    std::promise<FlockSnapshot> coming;
    FileSizes sizes(SystemFileSystem(), coming.get_future().share(), ReadCredentials::Current());
    std::int64_t total = 0, expected = 0;
    for (const char* name : {"free", "held", "link", "missing"}) {
        total += sizes.Of(dir.Path() + "/", name, -7);
        expected += FileSizeOf(dir / name, -7);
    }
    EXPECT_EQ(total, 1234 + 99 + 0 - 7);  // not known to be held yet
    coming.set_value(FlockSnapshot::Read());
    EXPECT_EQ(sizes.Of(dir.Path() + "/", "late-held", -7), -7);
    expected += FileSizeOf(dir / "late-held", -7);
    total += -7;
    EXPECT_EQ(sizes.HeldBytes(), 99 - (-7));  // what "held" counted beyond the fallback
    EXPECT_EQ(total - sizes.HeldBytes(), expected);
}

TEST(FileSizesTest, AFolderThatCanOnlyBeSearchedIsLookedIntoByPath) {
    test::TempDir dir;
    test::MakeDirs(dir / "search-only");
    test::WriteFile(dir / "search-only/file", std::string(5, 'x'));
    // With execute permission alone, names inside can be reached but the folder cannot be opened
    // for reading, so a lookup relative to a folder descriptor opened that way is not possible.
    ASSERT_EQ(chmod((dir / "search-only").c_str(), 0111), 0);
    std::int64_t size = 0;
    {
        // Root passes over permission bits, which would make this test prove nothing. The inner
        // block limits how long the override is given up.
        test::PermissionsApply permissions;
        if (!permissions.Active()) {
            // GTEST_SKIP returns from the test, so the permissions have to be put back before it.
            chmod((dir / "search-only").c_str(), 0700);
            GTEST_SKIP() << "cannot give up the permission override";
        }
        FileSizes sizes(SystemFileSystem());
        size = sizes.Of(dir / "search-only/", "file", -7);
    }
    // Runs before the check on the size, so the folder can be listed and cleared again whatever
    // the result.
    chmod((dir / "search-only").c_str(), 0700);
    EXPECT_EQ(size, 5);
}

}  // namespace
}  // namespace sorvalen
