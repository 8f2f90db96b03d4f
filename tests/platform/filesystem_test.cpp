#include "platform/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class FileSystemTest : public ::testing::Test {
  protected:
    PosixFileSystem fs_;
    TempDir dir_;
};

TEST_F(FileSystemTest, RenameNoReplaceMovesOnlyToAFreeName) {
    WriteFile(dir_ / "a", "source");
    WriteFile(dir_ / "b", "target");

    EXPECT_EQ(fs_.RenameNoReplace(dir_ / "a", dir_ / "b"), -EEXIST);
    EXPECT_EQ(ReadFile(dir_ / "a"), "source");
    EXPECT_EQ(ReadFile(dir_ / "b"), "target");

    EXPECT_EQ(fs_.RenameNoReplace(dir_ / "a", dir_ / "c"), 0);
    EXPECT_FALSE(PathExists(dir_ / "a"));
    EXPECT_EQ(ReadFile(dir_ / "c"), "source");

    EXPECT_EQ(fs_.RenameNoReplace(dir_ / "missing", dir_ / "d"), -ENOENT);
}

TEST_F(FileSystemTest, RenameReplacesTheTarget) {
    WriteFile(dir_ / "a", "new");
    WriteFile(dir_ / "b", "old");
    EXPECT_EQ(fs_.Rename(dir_ / "a", dir_ / "b"), 0);
    EXPECT_FALSE(PathExists(dir_ / "a"));
    EXPECT_EQ(ReadFile(dir_ / "b"), "new");
}

TEST_F(FileSystemTest, CreateExclusiveFailsOnAnExistingFile) {
    WriteFile(dir_ / "taken", "keep me");
    EXPECT_EQ(fs_.CreateExclusive(dir_ / "taken", 0644), -EEXIST);
    EXPECT_EQ(ReadFile(dir_ / "taken"), "keep me");

    const int fd = fs_.CreateExclusive(dir_ / "fresh", 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs_.Write(fd, "xyz", 3), 3);
    EXPECT_EQ(fs_.Close(fd), 0);
    EXPECT_EQ(ReadFile(dir_ / "fresh"), "xyz");
}

TEST_F(FileSystemTest, TwoExclusiveLocksOfOneFileConflictInOneProcess) {
    WriteFile(dir_ / "f", "data");
    const int first = fs_.OpenRead(dir_ / "f");
    const int second = fs_.OpenWrite(dir_ / "f");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    EXPECT_EQ(fs_.LockExclusive(first), 0);
    EXPECT_EQ(fs_.LockExclusive(second), -EWOULDBLOCK);
    EXPECT_EQ(fs_.Close(first), 0);
    EXPECT_EQ(fs_.LockExclusive(second), 0);
    EXPECT_EQ(fs_.Close(second), 0);
}

TEST_F(FileSystemTest, OpeningAFifoDoesNotWaitForThePeer) {
    const std::string fifo = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const int reader = fs_.OpenRead(fifo);  // would hang here without O_NONBLOCK
    ASSERT_GE(reader, 0);
    FileStat st;
    EXPECT_EQ(fs_.Fstat(reader, &st), 0);
    EXPECT_FALSE(st.isRegular);
    EXPECT_EQ(fs_.Close(reader), 0);

    EXPECT_EQ(fs_.OpenWrite(fifo), -ENXIO);  // no reader: refused at once
}

TEST_F(FileSystemTest, OpenErrorsComeBackAsNegativeErrno) {
    EXPECT_EQ(fs_.OpenRead(dir_ / "missing"), -ENOENT);
    EXPECT_EQ(fs_.OpenWrite(dir_ / "missing"), -ENOENT);
    EXPECT_EQ(fs_.Unlink(dir_ / "missing"), -ENOENT);
    FileStat st;
    EXPECT_EQ(fs_.Stat(dir_ / "missing", &st), -ENOENT);
    EXPECT_EQ(fs_.Read(-1, nullptr, 0), -EBADF);
}

TEST_F(FileSystemTest, TimesRoundTripWithNanoseconds) {
    WriteFile(dir_ / "f", "data");
    const int fd = fs_.OpenWrite(dir_ / "f");
    ASSERT_GE(fd, 0);
    FileTimes times;
    times.access = {1000000000, 123456789};
    times.modify = {1500000000, 987654321};
    ASSERT_EQ(fs_.SetTimes(fd, times), 0);

    FileTimes read;
    ASSERT_EQ(fs_.GetTimes(fd, &read), 0);
    EXPECT_EQ(read.access.tv_sec, 1000000000);
    EXPECT_EQ(read.access.tv_nsec, 123456789);
    EXPECT_EQ(read.modify.tv_sec, 1500000000);
    EXPECT_EQ(read.modify.tv_nsec, 987654321);
    EXPECT_EQ(fs_.Close(fd), 0);
}

TEST_F(FileSystemTest, CopyRangeCopiesTheBytesBlockByBlock) {
    const std::string content = test::PatternContent(3 * 65536 + 17, 7);
    WriteFile(dir_ / "in", content);
    const int in = fs_.OpenRead(dir_ / "in");
    const int out = fs_.CreateExclusive(dir_ / "out", 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);

    // Small blocks show that both file offsets move on with every call.
    std::size_t total = 0;
    for (;;) {
        const ssize_t copied = fs_.CopyRange(in, out, 65536);
        ASSERT_GE(copied, 0);
        if (copied == 0) break;
        total += static_cast<std::size_t>(copied);
    }
    EXPECT_EQ(total, content.size());
    EXPECT_EQ(fs_.Close(in), 0);
    EXPECT_EQ(fs_.Close(out), 0);
    EXPECT_EQ(ReadFile(dir_ / "out"), content);
}

TEST_F(FileSystemTest, StatAndLstatTellLinksApart) {
    WriteFile(dir_ / "file", "12345");
    ASSERT_EQ(symlink((dir_ / "file").c_str(), (dir_ / "link").c_str()), 0);

    FileStat followed;
    FileStat link;
    ASSERT_EQ(fs_.Stat(dir_ / "link", &followed), 0);
    ASSERT_EQ(fs_.Lstat(dir_ / "link", &link), 0);
    EXPECT_TRUE(followed.isRegular);
    EXPECT_FALSE(followed.isSymlink);
    EXPECT_EQ(followed.size, 5);
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isRegular);

    FileStat file;
    ASSERT_EQ(fs_.Lstat(dir_ / "file", &file), 0);
    EXPECT_EQ(file.inode, followed.inode);
    EXPECT_EQ(file.device, followed.device);
    EXPECT_EQ(file.device, test::DeviceOf(dir_.Path()));
}

TEST_F(FileSystemTest, FolderAndFileExistence) {
    test::MakeDirs(dir_ / "folder");
    WriteFile(dir_ / "file", "x");
    ASSERT_EQ(symlink("folder", (dir_ / "folder-link").c_str()), 0);
    ASSERT_EQ(symlink("file", (dir_ / "file-link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string name;
        bool folder;
        bool file;
    };
    const std::vector<Case> cases = {
        {"folder", true, false},      {"folder/", true, false},   {"file", false, true},
        {"folder-link", true, false}, {"file-link", false, true}, {"dangling", false, false},
        {"fifo", false, false},       {"missing", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderExists(fs_, dir_ / c.name), c.folder) << c.name;
        EXPECT_EQ(FileExists(fs_, dir_ / c.name), c.file) << c.name;
    }
    EXPECT_FALSE(FolderExists(fs_, ""));
    EXPECT_FALSE(FileExists(fs_, ""));
}

TEST_F(FileSystemTest, ForceDirectoriesCreatesEveryMissingFolder) {
    const std::string deep = dir_ / "a/b/c/d/e/";
    EXPECT_TRUE(ForceDirectories(fs_, deep));
    EXPECT_TRUE(FolderExists(fs_, deep));
    EXPECT_TRUE(ForceDirectories(fs_, deep));  // already there

    EXPECT_TRUE(ForceDirectories(fs_, dir_ / "x//y"));
    EXPECT_TRUE(FolderExists(fs_, dir_ / "x/y"));
}

TEST_F(FileSystemTest, ForceDirectoriesFailsBelowAFile) {
    WriteFile(dir_ / "file", "x");
    EXPECT_FALSE(ForceDirectories(fs_, dir_ / "file/sub/"));
    EXPECT_FALSE(ForceDirectories(fs_, dir_ / "file"));
    EXPECT_EQ(ReadFile(dir_ / "file"), "x");
    EXPECT_FALSE(ForceDirectories(fs_, ""));
}

// Another process creates each folder just before this one does.
class RacingFileSystem : public PosixFileSystem {
  public:
    int Mkdir(const std::string& path, mode_t mode) override {
        PosixFileSystem::Mkdir(path, mode);
        return -EEXIST;
    }
};

TEST_F(FileSystemTest, ForceDirectoriesToleratesAConcurrentCreator) {
    RacingFileSystem racing;
    EXPECT_TRUE(ForceDirectories(racing, dir_ / "p/q/r/"));
    EXPECT_TRUE(FolderExists(fs_, dir_ / "p/q/r"));
}

TEST_F(FileSystemTest, SyncCallsSucceedOnRealFolders) {
    WriteFile(dir_ / "f", "x");
    EXPECT_EQ(fs_.SyncDirectory(dir_.Path()), 0);
    EXPECT_EQ(fs_.SyncDirectory(dir_ / "missing"), -ENOENT);
    EXPECT_EQ(fs_.SyncDirectory(dir_ / "f"), -ENOTDIR);
    const int fd = fs_.OpenRead(dir_ / "f");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs_.Fsync(fd), 0);
    EXPECT_EQ(fs_.SyncFileSystem(fd), 0);
    EXPECT_EQ(fs_.Close(fd), 0);
}

TEST_F(FileSystemTest, MkdirRmdirAndAccess) {
    EXPECT_EQ(fs_.Mkdir(dir_ / "d", 0755), 0);
    EXPECT_EQ(fs_.Mkdir(dir_ / "d", 0755), -EEXIST);
    EXPECT_EQ(fs_.AccessWrite(dir_ / "d"), 0);
    EXPECT_EQ(fs_.AccessWrite(dir_ / "missing"), -ENOENT);
    WriteFile(dir_ / "d/f", "x");
    EXPECT_EQ(fs_.Rmdir(dir_ / "d"), -ENOTEMPTY);
    EXPECT_EQ(fs_.Unlink(dir_ / "d/f"), 0);
    EXPECT_EQ(fs_.Rmdir(dir_ / "d"), 0);
}

TEST(SystemFileSystemTest, IsOneInstance) {
    EXPECT_EQ(&SystemFileSystem(), &SystemFileSystem());
    EXPECT_NE(dynamic_cast<PosixFileSystem*>(&SystemFileSystem()), nullptr);
}

}  // namespace
}  // namespace sorvalen
