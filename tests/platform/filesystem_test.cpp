/*
 * Runs PosixFileSystem, and the free functions that open, create or look up folders through it,
 * against real files in a temporary folder. Failures come back as a negated errno, so most checks
 * name the exact error, and successes as zero, a count or a descriptor that the test must close.
 * Calls relative to a folder take their descriptor from HeldDir, which opens it without the class
 * under test. Contents and links are set up and checked with plain system calls and test helpers,
 * so a wrong result cannot hide behind the same wrong call. RacingFileSystem replaces one call to
 * play a second process.
 */
#include "platform/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/file_metadata.h"
#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// gtest builds a new fixture for each test, so each has a folder of its own and names such as "a"
// or "file" can be used again.
class FileSystemTest : public ::testing::Test {
  protected:
    PosixFileSystem fs_;
    TempDir dir_;
};

// A descriptor of a folder for the calls relative to it, closed at the end of the test.
class HeldDir {
  public:
    // A constructor cannot return the error: on failure, also for a path that is no folder, Fd()
    // is -1. Calls relative to it then fail with -EBADF, which shows up as an unexpected errno in
    // the test.
    explicit HeldDir(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~HeldDir() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Fd() const { return fd_; }

  private:
    int fd_;
};

// Opens for writing, as another program would.
int OpenForWriting(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no reader would wait for one. There is no
    // O_CREAT, so the file must exist already. The caller owns the descriptor, and errors are
    // negated to compare like those of the class.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    return fd < 0 ? -errno : fd;
}

TEST_F(FileSystemTest, RenameNoReplaceMovesOnlyToAFreeName) {
    // Without what was learnt, with the flag known to work, and with the flag known to be
    // refused (the link and unlink are used straight away): the same promise each way.
    struct WayCase {
        const char* label;
        // False passes a null pointer, so the call has nowhere to keep what it learns and the
        // local value must stay Unknown.
        bool given;
        NoReplaceWay before;
        NoReplaceWay after;  // on this machine's file system, which knows the flag
    };
    const WayCase cases[] = {
        {"not given", false, NoReplaceWay::Unknown, NoReplaceWay::Unknown},
        {"unknown", true, NoReplaceWay::Unknown, NoReplaceWay::Flag},
        {"flag", true, NoReplaceWay::Flag, NoReplaceWay::Flag},
        {"link", true, NoReplaceWay::Link, NoReplaceWay::Link},
    };
    for (const WayCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case works in a folder named after its label, so the files one case leaves behind
        // do not meet the next.
        const std::string base = dir_ / c.label;
        test::MakeDirs(base + "/other");
        WriteFile(base + "/a", "source");
        WriteFile(base + "/b", "target");
        const HeldDir folder(base);
        const HeldDir other(base + "/other");
        NoReplaceWay way = c.before;
        NoReplaceWay* const learnt = c.given ? &way : nullptr;

        // A taken name comes first, while both files are still there: each must keep its content,
        // whichever way is used.
        EXPECT_EQ(fs_.RenameNoReplaceAt(folder.Fd(), "a", folder.Fd(), "b", learnt), -EEXIST);
        EXPECT_EQ(ReadFile(base + "/a"), "source");
        EXPECT_EQ(ReadFile(base + "/b"), "target");

        // Different folders for source and target show that each name is looked up below its own
        // descriptor.
        EXPECT_EQ(fs_.RenameNoReplaceAt(folder.Fd(), "a", other.Fd(), "c", learnt), 0);
        EXPECT_FALSE(PathExists(base + "/a"));
        EXPECT_EQ(ReadFile(base + "/other/c"), "source");
        // Learning is checked after a move that succeeded: Unknown has become Flag, while Link
        // stays Link and is not tried again with the flag.
        EXPECT_EQ(way, c.after);

        EXPECT_EQ(fs_.RenameNoReplaceAt(folder.Fd(), "missing", folder.Fd(), "d", learnt), -ENOENT);
        // The plain rename does replace "b", the same target that was refused above.
        EXPECT_EQ(fs_.RenameAt(other.Fd(), "c", folder.Fd(), "b"), 0);
        EXPECT_EQ(ReadFile(base + "/b"), "source");
        // Neither the missing source nor the plain rename may change what was learnt: -ENOENT says
        // nothing about whether the flag works.
        EXPECT_EQ(way, c.after);
    }
}

// The calls of a job go relative to a held folder and never through a link of its names: a link
// where a file or a folder is expected is refused, whatever it points at.
TEST_F(FileSystemTest, CallsRelativeToAHeldFolderNeverFollowALink) {
    test::MakeDirs(dir_ / "held");
    test::MakeDirs(dir_ / "elsewhere");
    WriteFile(dir_ / "elsewhere/secret", "outside");
    ASSERT_EQ(mkfifo((dir_ / "elsewhere/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir_ / "elsewhere/secret").c_str(), (dir_ / "held/to-file").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "elsewhere/fifo").c_str(), (dir_ / "held/to-fifo").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "held/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "elsewhere/new").c_str(), (dir_ / "held/dangling").c_str()), 0);
    const HeldDir held(dir_ / "held");

    EXPECT_EQ(fs_.OpenReadAt(held.Fd(), "to-file", FolderWriters::Unknown), -ELOOP);
    // The promise about who can write to the folder does not lift the refusal of links.
    EXPECT_EQ(fs_.OpenReadAt(held.Fd(), "to-fifo", FolderWriters::OnlyUsOrRoot), -ELOOP);
    // The errno depends on the way taken: asking for a folder at the link itself gives ENOTDIR,
    // the kernel's check of the whole path gives ELOOP. Code that handles a refused link has to
    // expect both.
    EXPECT_EQ(fs_.OpenFolderAt(held.Fd(), "to-folder"), -ENOTDIR);
    EXPECT_EQ(fs_.OpenFolderBeneath(held.Fd(), "to-folder"), -ELOOP);
    EXPECT_EQ(OpenFolderBeneathByNames(fs_, held.Fd(), "to-folder"), -ENOTDIR);
    // An exclusive create counts a dangling link as a taken name. A create that followed it would
    // make elsewhere/new, which the next line rules out.
    EXPECT_EQ(fs_.CreateExclusiveAt(held.Fd(), "dangling", 0600), -EEXIST);
    EXPECT_FALSE(PathExists(dir_ / "elsewhere/new"));
    EXPECT_EQ(fs_.MkdirAt(held.Fd(), "to-folder", 0700), -EEXIST);
    EXPECT_EQ(fs_.RmdirAt(held.Fd(), "to-folder"), -ENOTDIR);
    // Removing or renaming a link touches the link, never what it leads to.
    EXPECT_EQ(fs_.RenameAt(held.Fd(), "to-file", held.Fd(), "renamed"), 0);
    EXPECT_EQ(fs_.UnlinkAt(held.Fd(), "renamed"), 0);
    EXPECT_EQ(ReadFile(dir_ / "elsewhere/secret"), "outside");
    FileStat st;
    // The same name asked both ways: LstatAt describes the link, StatAt the FIFO behind it.
    EXPECT_EQ(fs_.LstatAt(held.Fd(), "to-fifo", &st), 0);
    EXPECT_TRUE(st.isSymlink);
    EXPECT_EQ(fs_.StatAt(held.Fd(), "to-fifo", &st), 0);  // only to compare
    EXPECT_FALSE(st.isSymlink);
}

// A path below a held folder: every name opened without following a link, never leaving it. The
// kernel's openat2 and the walk by names give the same answers.
TEST_F(FileSystemTest, OpenFolderBeneathRefusesALinkInEveryPosition) {
    test::MakeDirs(dir_ / "root/a/b/c");
    // The outside tree has b/c as well, so a walk that followed a link would find a folder and
    // open it. A refusal can then come only from the link, not from a missing name.
    test::MakeDirs(dir_ / "outside/b/c");
    ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "root/first").c_str()), 0);
    // This link stays inside the root and is refused all the same: the rule is about links, not
    // only about leaving the root.
    ASSERT_EQ(symlink("c", (dir_ / "root/a/b/last").c_str()), 0);
    // Read from root/a, this leads to outside/b, so "a/middle/c" would reach outside/b/c if the
    // link were followed.
    ASSERT_EQ(symlink("../../outside/b", (dir_ / "root/a/middle").c_str()), 0);
    const HeldDir root(dir_ / "root");
    struct Case {
        const char* relative;
        bool opens;
    };
    // Doubled and trailing slashes are accepted, as in "a//b/". Going up is refused both at once
    // ("..") and after a step down ("a/../..").
    const Case cases[] = {
        {"a", true},        {"a/b/c", true},       {"a//b/", true},          {"first", false},
        {"first/b", false}, {"a/middle/c", false}, {"a/b/last", false},      {"..", false},
        {"a/../..", false}, {"missing", false},    {"a/b/c/missing", false},
    };
    for (const Case& c : cases) {
        for (const bool byNames : {false, true}) {
            SCOPED_TRACE(std::string(c.relative) + (byNames ? " by names" : " by openat2"));
            const int fd = byNames ? OpenFolderBeneathByNames(fs_, root.Fd(), c.relative)
                                   : fs_.OpenFolderBeneath(root.Fd(), c.relative);
            // Only success is compared, since the two ways may refuse a link with different
            // errors. On a mismatch the printed value is the descriptor or the negated errno.
            EXPECT_EQ(fd >= 0, c.opens) << fd;
            if (fd >= 0) fs_.Close(fd);
        }
    }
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
    // The content shows that the refused create did not empty the file either.
    EXPECT_EQ(ReadFile(dir_ / "taken"), "keep me");

    const int fd = fs_.CreateExclusive(dir_ / "fresh", 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs_.Write(fd, "xyz", 3), 3);
    EXPECT_EQ(fs_.Close(fd), 0);
    EXPECT_EQ(ReadFile(dir_ / "fresh"), "xyz");
}

// The lock belongs to the open file, not to the process, so two opens conflict even here. Record
// locks of fcntl belong to the process and would let the second one through.
TEST_F(FileSystemTest, TwoExclusiveLocksOfOneFileConflictInOneProcess) {
    WriteFile(dir_ / "f", "data");
    const int first = fs_.OpenRead(dir_ / "f");
    const int second = OpenForWriting(dir_ / "f");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    EXPECT_EQ(fs_.LockExclusive(first), 0);
    // The refusal comes at once: a call that waited would hang, because the same thread holds the
    // first lock.
    EXPECT_EQ(fs_.LockExclusive(second), -EWOULDBLOCK);
    // Closing the descriptor is what gives the lock up; there is no separate unlock.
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
    // Opening a FIFO succeeds, so a caller that wants a regular file has to ask the descriptor for
    // its type afterwards.
    EXPECT_EQ(fs_.Fstat(reader, &st), 0);
    EXPECT_FALSE(st.isRegular);
    EXPECT_EQ(fs_.Close(reader), 0);

    // This has to follow the close above: with the reader still open, the FIFO would open for
    // writing.
    EXPECT_EQ(OpenForWriting(fifo), -ENXIO);  // no reader: refused at once
}

TEST_F(FileSystemTest, OpenErrorsComeBackAsNegativeErrno) {
    EXPECT_EQ(fs_.OpenRead(dir_ / "missing"), -ENOENT);
    EXPECT_EQ(fs_.Unlink(dir_ / "missing"), -ENOENT);
    FileStat st;
    EXPECT_EQ(fs_.Stat(dir_ / "missing", &st), -ENOENT);
    // A bad descriptor is an error even for zero bytes, so the null buffer is not touched.
    EXPECT_EQ(fs_.Read(-1, nullptr, 0), -EBADF);
}

TEST_F(FileSystemTest, TimesRoundTripWithNanoseconds) {
    WriteFile(dir_ / "f", "data");
    const int fd = OpenForWriting(dir_ / "f");
    ASSERT_GE(fd, 0);
    FileTimes times;
    // All nine digits are used, so rounding to microseconds or seconds would show, and the two
    // times differ so that a swap would too. The file system of the temporary folder must keep
    // nanoseconds.
    times.access = {1000000000, 123456789};
    times.modify = {1500000000, 987654321};
    ASSERT_EQ(fs_.SetTimes(fd, times), 0);

    // Nothing reads the file between setting and getting, as a read could move its access time.
    FileTimes read;
    ASSERT_EQ(fs_.GetTimes(fd, &read), 0);
    EXPECT_EQ(read.access.tv_sec, 1000000000);
    EXPECT_EQ(read.access.tv_nsec, 123456789);
    EXPECT_EQ(read.modify.tv_sec, 1500000000);
    EXPECT_EQ(read.modify.tv_nsec, 987654321);
    EXPECT_EQ(fs_.Close(fd), 0);
}

TEST_F(FileSystemTest, CopyRangeCopiesTheBytesBlockByBlock) {
    // 196,625 bytes: three full blocks of 65,536 and a tail of 17, so the last block is a short
    // one.
    const std::string content = test::PatternContent(3 * 65536 + 17, 7);
    WriteFile(dir_ / "in", content);
    const int in = fs_.OpenRead(dir_ / "in");
    const int out = fs_.CreateExclusive(dir_ / "out", 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);

    // Small blocks show that both file offsets move on with every call.
    std::size_t total = 0;
    for (;;) {
        // A call may copy less than asked, so the loop adds up what is returned and ends only at
        // 0, the end of the input. With full blocks that is four copies and a fifth call giving 0.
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
    // The 5 bytes are those of the target; a link's own size would be the length of the path it
    // holds.
    EXPECT_EQ(followed.size, 5);
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isRegular);

    FileStat file;
    ASSERT_EQ(fs_.Lstat(dir_ / "file", &file), 0);
    // Device and inode together identify a file, so the followed link is the very file, not one
    // that looks like it.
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
    // Links are followed, so what they lead to decides. A FIFO exists but is neither a folder nor
    // a file, and a dangling link counts as nothing.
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

// Holds the folder a path names, made with its missing parents (mkdir -p).
std::string MadeFolder(FileSystem& fs, const std::string& path) {
    // Returns text so that one comparison covers both success and the exact error: -ENOTDIR
    // becomes "error 20" on Linux. OpenOrCreateFolders hands over a descriptor of the last folder,
    // closed here through the same file system, which may be a racing one.
    const int fd = OpenOrCreateFolders(fs, path);
    if (fd < 0) return "error " + std::to_string(-fd);
    fs.Close(fd);
    return "ok";
}

TEST_F(FileSystemTest, OpenOrCreateFoldersMakesEveryMissingFolder) {
    const std::string deep = dir_ / "a/b/c";
    EXPECT_EQ(MadeFolder(fs_, deep), "ok");
    EXPECT_TRUE(FolderExists(fs_, deep));
    EXPECT_EQ(MadeFolder(fs_, deep), "ok");  // already there
    EXPECT_EQ(MadeFolder(fs_, dir_ / "x//y/"), "ok");
    EXPECT_TRUE(FolderExists(fs_, dir_ / "x/y"));
    // The part the user named that exists may go through a link.
    ASSERT_EQ(symlink((dir_ / "a").c_str(), (dir_ / "named-link").c_str()), 0);
    // The new folder is made behind the link, in "a", as the next line checks.
    EXPECT_EQ(MadeFolder(fs_, dir_ / "named-link/new"), "ok");
    EXPECT_TRUE(FolderExists(fs_, dir_ / "a/new"));
}

TEST_F(FileSystemTest, OpenOrCreateFoldersFailsBelowAFile) {
    WriteFile(dir_ / "file", "x");
    // A file in the middle of the path and a file as its last name give the same error, and
    // neither is replaced by a folder.
    EXPECT_EQ(MadeFolder(fs_, dir_ / "file/sub/"), "error " + std::to_string(ENOTDIR));
    EXPECT_EQ(MadeFolder(fs_, dir_ / "file"), "error " + std::to_string(ENOTDIR));
    EXPECT_EQ(ReadFile(dir_ / "file"), "x");
    EXPECT_NE(MadeFolder(fs_, ""), "ok");
}

// Another process creates each folder just before this one does, or puts a link to somewhere
// else in its place.
class RacingFileSystem : public PosixFileSystem {
  public:
    std::string linkTo;  // "" creates the folder itself
    // The real result is dropped and -EEXIST returned each time. To the caller it looks like a
    // lost race: the name was missing a moment ago and is taken now, by a folder or by a link.
    int MkdirAt(int folderFd, const std::string& name, mode_t mode) override {
        if (linkTo.empty()) {
            PosixFileSystem::MkdirAt(folderFd, name, mode);
        } else {
            // A linkTo that is an absolute path leads to the same place from whichever folder the
            // link is put in.
            symlinkat(linkTo.c_str(), folderFd, name.c_str());
        }
        return -EEXIST;
    }
};

TEST_F(FileSystemTest, OpenOrCreateFoldersToleratesAConcurrentCreatorButNoLink) {
    RacingFileSystem racing;
    // Each of the three names is lost to the other creator, so the walk has to take -EEXIST as
    // "made" and open what is there.
    EXPECT_EQ(MadeFolder(racing, dir_ / "p/q/r/"), "ok");
    EXPECT_TRUE(FolderExists(fs_, dir_ / "p/q/r"));

    test::MakeDirs(dir_ / "elsewhere");
    racing.linkTo = dir_ / "elsewhere";
    // "p" is left from above, so "s" is the first name that turns into a link, and opening it
    // fails with ENOTDIR. Had it been followed, "t" would have been made in elsewhere, hence the
    // check that it is empty.
    EXPECT_EQ(MadeFolder(racing, dir_ / "p/s/t"), "error " + std::to_string(ENOTDIR));
    EXPECT_TRUE(test::ListDirectory(dir_ / "elsewhere").empty());
}

TEST_F(FileSystemTest, SyncCallsSucceedOnRealFolders) {
    WriteFile(dir_ / "f", "x");
    EXPECT_EQ(fs_.SyncDirectory(dir_.Path()), 0);
    EXPECT_EQ(fs_.SyncDirectory(dir_ / "missing"), -ENOENT);
    // A plain file is refused instead of synced, so a wrong path does not pass for a synced
    // folder.
    EXPECT_EQ(fs_.SyncDirectory(dir_ / "f"), -ENOTDIR);
    // A descriptor opened for reading is enough for both sync calls.
    const int fd = fs_.OpenRead(dir_ / "f");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs_.Fsync(fd), 0);
    EXPECT_EQ(fs_.SyncFileSystem(fd), 0);
    EXPECT_EQ(fs_.Close(fd), 0);
}

// The names of a folder, each once, from a stream of its own: more names than one call returns,
// the folder's own descriptor left where it was, and a folder that may be read but not searched.
TEST_F(FileSystemTest, ReadFolderListsEveryNameOnceFromAStreamOfItsOwn) {
    const std::string folder = dir_.Path() + "many";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> expected;
    // Names of 49 to 51 characters add up to about 35,600, not counting what the kernel stores
    // with each.
    for (int i = 0; i < 700; ++i) {
        // Long names: the listing takes several calls.
        expected.push_back("file-with-a-rather-long-name-to-fill-the-buffer-" + std::to_string(i));
        WriteFile(folder + "/" + expected.back(), "");
    }
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    expected.push_back("sub");
    std::sort(expected.begin(), expected.end());
    // Sorts the names because a folder lists them in no fixed order. Comparing whole lists then
    // catches a missing name, a doubled one and a stray "." alike. The flag is written only when
    // "sub" is found, so it must start as false.
    const auto names = [](const std::vector<FolderEntry>& entries, bool* subIsFolder) {
        std::vector<std::string> listed;
        for (const FolderEntry& entry : entries) {
            listed.push_back(entry.name);
            if (entry.name == "sub") *subIsFolder = entry.isFolder;
        }
        std::sort(listed.begin(), listed.end());
        return listed;
    };
    HeldDir held(folder);
    ASSERT_GE(held.Fd(), 0);
    // The second round would come back empty if the first had read through the held descriptor's
    // own offset, or through a duplicate, which shares it.
    for (int round = 0; round < 2; ++round) {
        std::vector<FolderEntry> entries;
        ASSERT_EQ(fs_.ReadFolder(held.Fd(), &entries), 0);
        bool subIsFolder = false;
        EXPECT_EQ(names(entries, &subIsFolder), expected) << "round " << round;
        EXPECT_TRUE(subIsFolder);
    }
    EXPECT_EQ(::lseek(held.Fd(), 0, SEEK_CUR), 0);

    // Readable, not searchable: "." cannot be opened from it, its descriptor still lists.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    const std::string locked = dir_.Path() + "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    WriteFile(locked + "/a", "");
    // Only the owner or root may change the mode, and the chmod below runs as this uid.
    ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
    // Root passes permission checks, so only an ordinary user shows what happens without search
    // permission. The function reports by the text it returns, which is compared afterwards.
    const auto answer = test::RunAsNobody({}, [&] {
        // Held while it could be searched, by its owner's wish made unsearchable since.
        const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::string("open failed");
        if (::chmod(locked.c_str(), 0444) != 0) return std::string("chmod failed");
        PosixFileSystem fs;
        std::vector<FolderEntry> entries;
        const int result = fs.ReadFolder(fd, &entries);
        ::close(fd);
        if (result != 0) return "ReadFolder: " + std::to_string(result);
        // Anything but a single name comes back as a count, so a failure shows how many were
        // listed.
        return entries.size() == 1 ? entries[0].name : std::to_string(entries.size()) + " names";
    });
    if (!answer) GTEST_SKIP() << "cannot act as uid 65534 here";
    EXPECT_EQ(*answer, "a");
}

TEST_F(FileSystemTest, MkdirRmdirAndAccess) {
    const HeldDir folder(dir_.Path());
    EXPECT_EQ(fs_.MkdirAt(folder.Fd(), "d", 0755), 0);
    EXPECT_EQ(fs_.MkdirAt(folder.Fd(), "d", 0755), -EEXIST);
    {
        const HeldDir d(dir_ / "d");
        EXPECT_EQ(fs_.AccessWriteAt(d.Fd()), 0);
    }
    WriteFile(dir_ / "d/f", "x");
    // Only an empty folder is removed: the file has to go first, and the refused call leaves it in
    // place.
    EXPECT_EQ(fs_.RmdirAt(folder.Fd(), "d"), -ENOTEMPTY);
    EXPECT_EQ(fs_.Unlink(dir_ / "d/f"), 0);
    EXPECT_EQ(fs_.RmdirAt(folder.Fd(), "d"), 0);
    EXPECT_EQ(fs_.RmdirAt(folder.Fd(), "d"), -ENOENT);
}

TEST(SystemFileSystemTest, IsOneInstance) {
    // Each call gives the same object, so code that takes it by reference in different places
    // shares one.
    EXPECT_EQ(&SystemFileSystem(), &SystemFileSystem());
    EXPECT_NE(dynamic_cast<PosixFileSystem*>(&SystemFileSystem()), nullptr);
}

}  // namespace
}  // namespace sorvalen
