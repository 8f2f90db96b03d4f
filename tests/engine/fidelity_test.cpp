// What a copy keeps of a Linux file besides its bytes: permission bits, symbolic links as links,
// and several names of one file as several names of one copy. Each case runs with copies made
// under a hidden name and with copies made without a name (O_TMPFILE) where the file system can.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <functional>

#include "engine/reasons.h"
#include "joblist/add_jobs.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Uses lstat, so a symbolic link is described itself and not what it points to. A failing call is
// recorded as a test failure and yields a zeroed struct, so the caller goes on with mode, size and
// times of 0.
struct stat LstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Gives the text stored in a link, whether or not its target exists. readlink writes no
// terminator, so the length comes from its result. A missing path or one that is no link gives "",
// so a match with a non-empty target also shows that the path is a link.
std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
}

// Restores the umask of the test program.
class UmaskScope {
  public:
    // The umask belongs to the whole process, so code called while this object lives, the engine's
    // included, creates its files under it.
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }

  private:
    mode_t old_;
};

class FidelityTest : public EngineFixture, public ::testing::WithParamInterface<bool> {
  protected:
    // Set at construction, so the choice holds before SetUp and the test body run.
    FidelityTest() { fs.unnamedCopies = GetParam(); }
};

// Bool() supplies false and true, so each TEST_P here runs twice: false as "Named", true as
// "Unnamed".
INSTANTIATE_TEST_SUITE_P(Copies, FidelityTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

// The modes of the copies this process is writing in folder: those with a hidden name there, and
// those without a name made in it (seen through this process's descriptors).
std::vector<mode_t> ModesOfCopiesUnderWay(const std::string& folder) {
    // The folder must end in a slash, since names are appended to it directly and it serves as a
    // prefix below. Both kinds of copy are collected, so the caller need not know which kind the
    // run makes.
    std::vector<mode_t> modes;
    for (const std::string& name : ListDirectory(folder)) {
        if (name.rfind(".sorvalen-", 0) == 0)
            modes.push_back(LstatOf(folder + name).st_mode & 07777);
    }
    // A file made with O_TMPFILE appears in no folder listing. Linux still shows its descriptor as
    // a link whose text starts with the folder and ends in " (deleted)", which is what the loop
    // looks for.
    for (const std::string& fd : ListDirectory("/proc/self/fd/")) {
        char target[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        // A descriptor that was listed can be closed by now, for instance the one used to read the
        // list; it is passed over.
        if (n <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        if (path.rfind(folder, 0) != 0 || path.find(" (deleted)") == std::string::npos) continue;
        // stat through the /proc entry reaches the open file itself, so it works although the path
        // in the link's text does not exist.
        struct stat st {};
        if (stat(("/proc/self/fd/" + fd).c_str(), &st) == 0) modes.push_back(st.st_mode & 07777);
    }
    return modes;
}

TEST_P(FidelityTest, ACopyHasTheSourcesPermissionBitsWhateverTheUmask) {
    const auto src = Folder("src"), dst = Folder("dst");
    // As root, owner and group are kept, so setuid and setgid are kept too.
    const bool root = geteuid() == 0;
    // Covers bits that a umask would strip, a mode with no bits at all, the sticky bit (01777),
    // setuid (04755) and setgid (02750).
    const mode_t modes[] = {0600, 0644, 0755, 0640, 0444, 0700, 0000, 01777, 04755, 02750};
    for (const mode_t mode : modes) {
        const std::string name = "m" + std::to_string(mode);
        WriteFile(src + name, name);
        ASSERT_EQ(chmod((src + name).c_str(), mode), 0);
        AddJob(name, src, dst);
    }
    // A replaced destination gets the source's mode too.
    WriteFile(dst + "m384", "old");
    // The file names carry the mode in decimal: 0600 is 6 * 64 = 384, so this is the destination
    // of the 0600 source. Its old 0666 must not survive the replacement.
    ASSERT_EQ(chmod((dst + "m384").c_str(), 0666), 0);
    // Set only after the sources have their modes. With 077 a file created as 0755 comes out as
    // 0700, so the expected modes appear only if the engine sets them explicitly.
    UmaskScope mask(077);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    for (const mode_t mode : modes) {
        const std::string name = "m" + std::to_string(mode);
        SCOPED_TRACE(name);
        // The mask 01777 drops setuid and setgid but keeps the sticky bit: without root 04755
        // becomes 0755 and 02750 becomes 0750, while 01777 stays whole.
        const mode_t expected = root ? mode : mode & 01777;
        EXPECT_EQ(LstatOf(dst + name).st_mode & 07777, expected);
        EXPECT_EQ(ReadFile(dst + name), name);
    }
}

TEST_P(FidelityTest, TheTemporaryCopyIsPrivateWhileItIsWritten) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "public", PatternContent(3000));
    ASSERT_EQ(chmod((src + "public").c_str(), 0644), 0);
    AddJob("public", src, dst);
    options.bufferSizeIndex = 0;
    std::vector<mode_t> seen;
    // Runs inside the engine's own file calls, the moment at which a copy under way can be seen.
    // Returning kPass lets the transfer go on to its normal end.
    const auto lookAtTheCopy = [&](int, std::size_t) -> long {
        for (const mode_t mode : ModesOfCopiesUnderWay(dst)) seen.push_back(mode);
        return FaultFileSystem::kPass;
    };
    // The bytes may go by kernel copy or by plain writes, so both hooks look.
    fs.onCopyRange = lookAtTheCopy;
    fs.onWrite = lookAtTheCopy;
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // Without this the loop below would pass even if no copy had been seen.
    ASSERT_FALSE(seen.empty());
    // The source is 0644, so 0600 here shows that the wider mode comes only after the writing.
    for (const mode_t mode : seen) EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(LstatOf(dst + "public").st_mode & 07777, 0644u);
}

TEST_P(FidelityTest, SymbolicLinksAreCopiedAsLinksNeverFollowed) {
    const auto src = Folder("src"), dst = Folder("dst");
    Folder("src/folder");
    WriteFile(src + "file", PatternContent(100000));
    struct Case {
        const char* name;
        std::string target;
    };
    // An absolute target must stay as it is, not be turned towards dst. "dangling" and "loop"
    // cannot be opened through the link at all, and the last case has a newline in both name and
    // target.
    const Case cases[] = {
        {"to-file", "file"},        {"to-folder", "folder"},
        {"absolute", src + "file"}, {"dangling", "does/not/exist"},
        {"loop", "loop"},           {"newline\ntarget", "a\nb"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(symlink(c.target.c_str(), (src + c.name).c_str()), 0);
        SetFileTimes(src + c.name, 1000000000, 5, 1100000000, 7);  // follows: sets the target
        // The first entry is the access time, the second the modification time. The link's
        // 1300000000 differs from the 1100000000 given to a target, so a copy that took the
        // target's time would show.
        const timespec times[2] = {{1200000000, 11}, {1300000000, 13}};
        ASSERT_EQ(utimensat(AT_FDCWD, (src + c.name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        AddJob(c.name, src, dst);
    }

    EXPECT_EQ(Run(), RunOutcome::Completed);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const struct stat st = LstatOf(dst + c.name);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(LinkTarget(dst + c.name), c.target);
        EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 13);
        EXPECT_TRUE(S_ISLNK(LstatOf(src + c.name).st_mode));
    }
    // Nothing was transferred through the copy loop for a link.
    EXPECT_EQ(fs.copyRanges + fs.reads, 0);
}

TEST_P(FidelityTest, OnAUserSpaceFileSystemALinkKeepsOnlyItsText) {
    // sshfs carries out a link's new owner and times on what the link points to, which may lie
    // anywhere: there a link's copy gets its text alone. A local file system gets the rest too.
    constexpr std::int64_t kFuseType = 0x65735546;
    for (const std::int64_t type : {kExt4Type, kFuseType}) {
        SCOPED_TRACE(type == kFuseType ? "fuse" : "ext4");
        const std::string root = type == kFuseType ? "fuse/" : "ext4/";
        const auto src = Folder(root + "src"), dst = Folder(root + "dst");
        WriteFile(src + "target", "the target");
        ASSERT_EQ(symlink((src + "target").c_str(), (src + "link").c_str()), 0);
        const timespec times[2] = {{1200000000, 11}, {1300000000, 13}};
        ASSERT_EQ(utimensat(AT_FDCWD, (src + "link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        const bool asRoot = geteuid() == 0;
        if (asRoot) {
            // lchown changes the link's own owner; chown would follow it to the target.
            ASSERT_EQ(lchown((src + "link").c_str(), 65534, 65534), 0);
        }
        // Only dst reports the type under test, and the source stays ext4, so the result depends
        // on the destination's file system. The type is captured by value because it belongs to
        // this round of the loop.
        fs.onFileSystemType = [&, type](int fd, std::int64_t* out) -> long {
            *out = fs.FolderPath(fd) == dst ? type : kExt4Type;
            return 0;
        };
        list.Clear();
        AddJob("link", src, dst);

        EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);

        const struct stat copy = LstatOf(dst + "link");
        ASSERT_TRUE(S_ISLNK(copy.st_mode));
        EXPECT_EQ(LinkTarget(dst + "link"), src + "target");
        // The comparisons below work both ways: on ext4 the link's time and owner must match, on
        // FUSE they must differ from the source's.
        const bool kept = type == kExt4Type;
        EXPECT_EQ(copy.st_mtim.tv_sec == 1300000000, kept);
        if (asRoot) {
            EXPECT_EQ(copy.st_uid == 65534u, kept);
        }
    }
}

TEST_P(FidelityTest, AMovedLinkIsRecreatedAndOnlyTheSourceLinkDeleted) {
    const auto src = Folder("src"), dst = Folder("usb");
    // Puts dst on another drive, so the move has to copy the link and then delete the source.
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "target", "kept");
    // The target is relative and is not moved along, so the new link points to nothing in dst. The
    // test reads only its text.
    ASSERT_EQ(symlink("target", (src + "link").c_str()), 0);
    AddJob("link", src, dst, /*move=*/true);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_FALSE(PathExists(src + "link"));
    EXPECT_EQ(ReadFile(src + "target"), "kept");
    EXPECT_EQ(LinkTarget(dst + "link"), "target");
}

TEST_P(FidelityTest, ALinkChangedBeforeItsCopyIsFinishedIsNotPassedOff) {
    const auto src = Folder("src"), dst = Folder("dst");
    ASSERT_EQ(symlink("one", (src + "link").c_str()), 0);
    AddJob("link", src, dst);
    const std::string linkPath = src + "link";
    // Replace it right after the job looked at it: from the status line.
    view.onStatus = [&] {
        // Status changes can come several times. Once the link reads "two" this condition is
        // false, so the swap happens once.
        if (view.status.find("link") != std::string::npos && LinkTarget(linkPath) == "one") {
            unlink(linkPath.c_str());
            ASSERT_EQ(symlink("two", linkPath.c_str()), 0);
        }
    };
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_FALSE(PathExists(dst + "link"));
    EXPECT_THAT(view.skipLog[0], HasSubstr(ReasonEnglish(SkipReason::SourceModified)));
    // Stricter than the check for "link" alone: no hidden temporary copy may be left behind
    // either.
    EXPECT_TRUE(ListDirectory(dst).empty());
}

TEST_P(FidelityTest, SeveralNamesOfOneFileBecomeSeveralNamesOfOneCopy) {
    const auto src = Folder("src"), dst = Folder("dst"), other = Folder("other");
    WriteFile(src + "a", PatternContent(5000));
    ASSERT_EQ(link((src + "a").c_str(), (src + "b").c_str()), 0);
    ASSERT_EQ(link((src + "a").c_str(), (src + "c").c_str()), 0);
    AddJob("a", src, dst);
    AddJob("b", src, dst);
    AddJob("c", src, other);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    // Inode numbers can be compared because both folders lie in the test's own temporary folder.
    // The link count of 3 shows that the copy has these names and no further one, such as a
    // leftover temporary name.
    const struct stat a = LstatOf(dst + "a");
    EXPECT_EQ(LstatOf(dst + "b").st_ino, a.st_ino);
    EXPECT_EQ(LstatOf(other + "c").st_ino, a.st_ino);
    EXPECT_EQ(a.st_nlink, 3u);
    EXPECT_EQ(ReadFile(dst + "b"), PatternContent(5000));
    // One transfer for the three names.
    EXPECT_EQ(fs.copyRanges, 1);
}

TEST_P(FidelityTest, AFileWithSeveralNamesIsCopiedWhenItsFirstCopyWasSkipped) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "content");
    ASSERT_EQ(link((src + "a").c_str(), (src + "b").c_str()), 0);
    WriteFile(dst + "a", "existing");
    // Makes the first job skip, as dst already has an "a". The second job must then copy the bytes
    // itself: a link to dst's "a" would give it "existing" as its content.
    options.overwrite = false;
    AddJob("a", src, dst);  // reason 6
    AddJob("b", src, dst);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(dst + "a"), "existing");
    EXPECT_EQ(ReadFile(dst + "b"), "content");
    EXPECT_NE(LstatOf(dst + "b").st_ino, LstatOf(dst + "a").st_ino);
}

TEST_P(FidelityTest, MovingEveryNameOfAFileAcrossDrivesDeletesEveryName) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "a", "content");
    ASSERT_EQ(link((src + "a").c_str(), (src + "b").c_str()), 0);
    AddJob("a", src, dst, /*move=*/true);
    AddJob("b", src, dst, /*move=*/true);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // Deleting one source name leaves the other in place, so each job has to remove its own.
    EXPECT_TRUE(ListDirectory(src).empty());
    EXPECT_EQ(LstatOf(dst + "a").st_ino, LstatOf(dst + "b").st_ino);
}

TEST_P(FidelityTest, HolesStayHolesOnEveryCopyPathAndTheBarsCountEveryByte) {
    // The kernel copy is looked at here: a partial copy passes its bytes through the program.
    options.resume = false;
    // Each way the blocks can go, and each way back from a method that did not work.
    struct Case {
        const char* name;
        std::function<void(FaultFileSystem&)> arrange;
        int copyRanges;  // kernel copies expected: -1 for several
    };
    const Case cases[] = {
        {"kernel copy", [](FaultFileSystem&) {}, -1},
        {"read and write after a refused kernel copy",
         [](FaultFileSystem& fs) {
             // The refused call is counted as well, so the expected 1 means that the engine asked
             // once and did not try the kernel copy again for later blocks.
             fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
         },
         1},
        // A clone that failed part-way leaves an emptied copy to the block loop.
        {"clone failed", [](FaultFileSystem& fs) { fs.onClone = [](int) -> long { return -EIO; }; },
         -1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = std::to_string(++round);
        const auto src = Folder(at + "/src"), dst = Folder(at + "/dst");
        const std::string data = PatternContent(1 << 20);
        // The file is 64 MiB long with 1 MiB of data at 8 MiB and another at 40 MiB. The holes are
        // 0 to 8, 9 to 40 and 41 to 64 MiB.
        const std::int64_t size = 64 << 20;
        {
            const int fd = open((src + "sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
            ASSERT_GE(fd, 0);
            // Data in the middle, holes before, between and at the end.
            ASSERT_EQ(pwrite(fd, data.data(), data.size(), 8 << 20), ssize_t(data.size()));
            ASSERT_EQ(pwrite(fd, data.data(), data.size(), 40 << 20), ssize_t(data.size()));
            // Extends the file without writing. A copy that stopped after the last data would be
            // 41 MiB long and fail the size check.
            ASSERT_EQ(ftruncate(fd, size), 0);
            close(fd);
        }
        ASSERT_EQ(chmod((src + "sparse").c_str(), 0640), 0);
        SetFileTimes(src + "sparse", 1000000000, 5, 1100000000, 7);
        SetUp();
        // The hook and the counter outlive a round. The refusing hook of the second case would
        // otherwise reach the third, which expects several kernel copies.
        fs.onCopyRange = nullptr;
        fs.copyRanges = 0;
        c.arrange(fs);
        list.Clear();
        view.allPercents.clear();
        AddJob("sparse", src, dst);

        EXPECT_EQ(Run(), RunOutcome::Completed);

        const struct stat source = LstatOf(src + "sparse"), copy = LstatOf(dst + "sparse");
        EXPECT_EQ(copy.st_size, size);
        // st_blocks counts units of 512 bytes. The data needs about 4096 of them and a file with
        // its holes filled in 131072, so the allowance of 64 (32 KiB) covers bookkeeping
        // differences but no filled hole.
        EXPECT_LE(copy.st_blocks, source.st_blocks + 64);
        EXPECT_EQ(ReadFile(dst + "sparse"), ReadFile(src + "sparse"));
        EXPECT_EQ(copy.st_mode & 07777, 0640u);
        EXPECT_EQ(copy.st_mtim.tv_sec, 1100000000);
        EXPECT_EQ(copy.st_mtim.tv_nsec, 7);
        // Only 2 of the 64 MiB are data, so the bar reaches 100 only if the holes are counted too.
        EXPECT_EQ(view.allPercents.back(), 100);
        if (c.copyRanges >= 0) {
            EXPECT_EQ(fs.copyRanges, c.copyRanges);
        } else {
            EXPECT_GT(fs.copyRanges, 1);
        }
    }
}

TEST_P(FidelityTest, ExtendedAttributesTravelWithTheCopy) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "a");
    // The 6 is the length of "camera" without a terminator.
    if (setxattr((src + "a").c_str(), "user.origin", "camera", 6, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    }
    AddJob("a", src, dst);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // getxattr adds no terminator; the zeroed buffer supplies it for the string comparison below.
    char value[32] = {};
    EXPECT_EQ(getxattr((dst + "a").c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
}

// Answers the add-folder command's questions with Copy or Move and nothing else.
class PlainAddUi : public AddFolderUi {
  public:
    explicit PlainAddUi(bool move) : move_(move) {}
    void NotifyMoveDisabled(const std::string&) override {}
    std::optional<Operation> ChooseOperation(bool) override {
        return move_ ? Operation::Move : Operation::Copy;
    }
    void SetStatus(const std::string&) override {}
    void PumpMessages() override {}
    void UpdateJobSummary() override {}
    void NotifyUnreadableFolders(const std::vector<std::string>&) override {}

  private:
    bool move_;
};

TEST_P(FidelityTest, FoldersOfATreeGetTheirSourceFoldersModeAndTimesOnceTheirJobsAreDone) {
    for (const bool copyFileDate : {true, false}) {
        SCOPED_TRACE(copyFileDate ? "with file dates" : "without file dates");
        const std::string root = copyFileDate ? "with/" : "without/";
        const auto tree = Folder(root + "tree"), dst = Folder(root + "dst");
        Folder(root + "tree/private/inner");
        Folder(root + "tree/readonly");
        Folder(root + "tree/empty");
        WriteFile(tree + "private/inner/secret", "s");
        WriteFile(tree + "readonly/r", "r");
        const struct {
            const char* folder;
            mode_t mode;
        } modes[] = {{"", 0750},
                     {"private", 0700},
                     {"private/inner", 0711},
                     {"readonly", 0555},
                     {"empty", 02775}};
        // Under 022 a folder created as 02775 would lose group write, so the right mode has to be
        // set explicitly.
        UmaskScope mask(022);
        // Done after the files are written, since without root nothing can be created in a 0555
        // folder.
        for (const auto& m : modes) ASSERT_EQ(chmod((tree + m.folder).c_str(), m.mode), 0);
        for (const auto& m : modes) {
            // Each folder gets its own time, so one folder's time on another shows: "private"
            // (0700, or 448) gets 1100000448 and "readonly" (0555, or 365) gets 1100000365. It
            // comes after the files are made, because a new entry changes its folder's
            // modification time.
            SetFileTimes(tree + m.folder, 1000000000 + 10 * m.mode, 1, 1100000000 + m.mode, 3);
        }
        list.Clear();
        PlainAddUi ui(false);
        // Two jobs for the two files; "empty" has no job of its own, yet its mode and times are
        // checked below too.
        ASSERT_EQ(AddFolder(list, ui, tree, dst, fs), 2u);
        // Until the run is done, nobody but the owner sees into the private folders.
        EXPECT_EQ(LstatOf(dst + "tree/private").st_mode & 0777, 0700u);
        options.copyFileDate = copyFileDate;

        EXPECT_EQ(Run(), RunOutcome::Completed);

        for (const auto& m : modes) {
            SCOPED_TRACE(m.folder);
            const struct stat st = LstatOf(dst + "tree/" + m.folder);
            EXPECT_EQ(st.st_mode & 07777, m.mode);
            if (copyFileDate) {
                // Placing a file in a folder updates the folder's time, so this holds only if the
                // times are set after the folder's jobs.
                EXPECT_EQ(st.st_mtim.tv_sec, 1100000000 + m.mode);
                EXPECT_EQ(st.st_mtim.tv_nsec, 3);
            } else {
                EXPECT_NE(st.st_mtim.tv_sec, 1100000000 + m.mode);
            }
        }
        EXPECT_TRUE(list.TreeFolders().empty());
    }
}

TEST_P(FidelityTest, AFolderWithASkippedJobWaitsForTheRunThatFinishesIt) {
    const auto tree = Folder("tree"), dst = Folder("dst");
    Folder("tree/sub");
    WriteFile(tree + "sub/a", "a");
    WriteFile(tree + "b", "b");
    ASSERT_EQ(chmod((tree + "sub").c_str(), 0750), 0);
    SetFileTimes(tree + "sub", 1000000000, 0, 1000000000, 0);
    PlainAddUi ui(false);
    ASSERT_EQ(AddFolder(list, ui, tree, dst, fs), 2u);
    // Adding the tree has already created dst/tree/sub, so a file can be put there before the run.
    // With overwrite off it makes the job for "a" skip.
    WriteFile(dst + "tree/sub/a", "in the way");
    options.overwrite = false;

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(LstatOf(dst + "tree/sub").st_mode & 0777, 0750u | 0700u);
    // The entry left is "sub", whose job was skipped. The top folder's own file "b" was copied, so
    // that folder no longer waits.
    ASSERT_EQ(list.TreeFolders().size(), 1u);

    options.overwrite = true;
    // Nothing is added again: the list still holds what the second run needs to finish "sub".
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(LstatOf(dst + "tree/sub").st_mode & 0777, 0750u);
    // Replacing "a" changes the folder's time, so the source's time must be set after that.
    EXPECT_EQ(LstatOf(dst + "tree/sub").st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(list.TreeFolders().empty());
}

}  // namespace
}  // namespace sorvalen::test
