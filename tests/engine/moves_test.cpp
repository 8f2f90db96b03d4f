// Moves: the rename on one drive, the move by copying across drives, the deletion of the source
// and the clean-up of emptied source trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "engine/reasons.h"
#include "joblist/list_file.h"
#include "platform/mounts.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds a check that tells a rename from a copy: within one file system a renamed file keeps its
// inode number. The tests put real files in a temporary tree, queue jobs, script faults through
// the hooks of fs, run the engine and then compare disk, job list and recorded view.
class MovesTest : public EngineFixture {
  protected:
    // Gives 0 when stat fails. Ordinary files do not have inode 0, so a destination that is
    // missing cannot match the inode read from an existing source.
    ino_t InodeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(MovesTest, MoveOnOneDriveIsARenameThatIsNotCounted) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", PatternContent(5000));
    // The second pair is the modification time read back from the destination. It lies far in the
    // past, so a newly written file that did not carry the time over would show.
    SetFileTimes(src + "a", 1000000000, 0, 1100000000, 0);
    // Has to be read before the run, because the source path no longer exists afterwards.
    const ino_t inode = InodeOf(src + "a");
    AddJob("a", src, dst, /*move=*/true);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_FALSE(PathExists(src + "a"));
    EXPECT_EQ(InodeOf(dst + "a"), inode);
    EXPECT_EQ(GetFileTimes(dst + "a").modifySeconds, 1100000000);
    // The sum is zero only if neither way of transferring content, range copies or plain reads,
    // was used.
    EXPECT_EQ(fs.copyRanges + fs.reads, 0);
    EXPECT_THAT(view.currentPercents, ElementsAre(0, 100));
    EXPECT_THAT(view.allPercents, ElementsAre(0, 100));
    EXPECT_THAT(view.boxes.back().message, Not(HasSubstr("Statistics")));
}

TEST_F(MovesTest, MoveAcrossDrivesCopiesFlushesThenDeletesTheSource) {
    const auto src = Folder("src"), dst = Folder("usb/dst");
    // Both folders really lie on one file system; this entry alone makes paths under usb/ count as
    // another drive. The source has no entry and is reported as "/".
    drives.drives[temp / "usb/"] = "/mnt/usb";
    WriteFile(src + "a", PatternContent(3 * 1024 * 1024));
    AddJob("a", src, dst, /*move=*/true);
    clock.step = 7;

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_FALSE(PathExists(src + "a"));
    EXPECT_EQ(ReadFile(dst + "a"), PatternContent(3 * 1024 * 1024));
    EXPECT_EQ(fs.fileSystemSyncs, 1);
    EXPECT_THAT(view.boxes.back().message, HasSubstr("Statistics:\r\n\r\n/ > /mnt/usb = "));
}

TEST_F(MovesTest, AnExdevAnswerToTheRenameMovesByCopying) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "content");
    AddJob("a", src, dst, /*move=*/true);
    // The drive map still says one drive, so the engine tries the rename first. A hook's negative
    // errno takes the place of the real call, and kPass lets the call through. Only renames from
    // the source fail, so a finished copy can still be renamed into place.
    fs.onRename = [&](const std::string& from, const std::string&) -> long {
        return from == src + "a" ? -EXDEV : FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_FALSE(PathExists(src + "a"));
    EXPECT_EQ(ReadFile(dst + "a"), "content");
}

TEST_F(MovesTest, RealMoveBetweenTwoFileSystems) {
    TempDir shm("/dev/shm");
    // On one file system the kernel would accept the rename, and the copying path under test would
    // not be reached.
    if (DeviceOf(shm.Path()) == DeviceOf(temp.Path())) {
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    }
    MountDriveResolver realDrives;
    const auto src = Folder("src");
    WriteFile(src + "a", PatternContent(200000));
    WriteFile(src + "b", PatternContent(1000, 9));
    // One move and one copy share a pair of drives, so the report has to merge both kinds of job,
    // while only the source of "a" may disappear.
    AddJob("a", src, shm.Path(), /*move=*/true);
    AddJob("b", src, shm.Path(), /*move=*/false);
    clock.step = 3;

    EXPECT_EQ(RunWith(realDrives), RunOutcome::Completed);

    EXPECT_FALSE(PathExists(src + "a"));
    EXPECT_TRUE(PathExists(src + "b"));
    EXPECT_EQ(ReadFile(shm / "a"), PatternContent(200000));
    EXPECT_EQ(ReadFile(shm / "b"), PatternContent(1000, 9));
    const std::string pair = realDrives.DrivePart(src) + " > " + realDrives.DrivePart(shm.Path());
    const std::string& report = view.boxes.back().message;
    // Needed beside the comparison below: if the pair were missing, find and rfind would both give
    // npos and still be equal.
    EXPECT_THAT(report, HasSubstr(pair + " = "));
    // One line for the pair, however many jobs it carried.
    EXPECT_EQ(report.find(pair), report.rfind(pair));
}

TEST_F(MovesTest, FailedSourceDeletionKeepsBothFilesAndSaysSo) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "a", "content");
    AddJob("a", src, dst, /*move=*/true);
    // Only the unlink of the source fails. By then the copy is complete and flushed, so the job
    // ends with the file in both places and stays in the list as skipped.
    fs.onUnlink = [&](const std::string& path) -> long {
        return path == src + "a" ? -EBUSY : FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_EQ(ReadFile(src + "a"), "content");
    EXPECT_EQ(ReadFile(dst + "a"), "content");
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + src + "a\" - Reason: " +
                                          ReasonEnglish(SkipReason::SourceNotDeleted)));
    EXPECT_EQ(list.Count(), 1u);
}

TEST_F(MovesTest, NoSourceIsDeletedBeforeItsCopyIsFlushed) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    // With three jobs in the group, a source deleted straight after its own copy would be caught
    // while the others are still to be copied.
    for (const char* name : {"a", "b", "c"}) WriteFile(src + name, name);
    for (const char* name : {"a", "b", "c"}) AddJob(name, src, dst, /*move=*/true);
    int unlinksBeforeFlush = 0;
    fs.onUnlink = [&](const std::string& path) -> long {
        // rfind with position 0 is a prefix test, so unlinks in the destination folder do not
        // count. A sync count of 0 means that the flush has not happened yet.
        if (path.rfind(src, 0) == 0 && fs.fileSystemSyncs == 0) ++unlinksBeforeFlush;
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(unlinksBeforeFlush, 0);
    EXPECT_EQ(fs.fileSystemSyncs, 1);  // one flush for the group
    // Proves that the deletions did run; otherwise the zero count above could simply mean that
    // nothing was unlinked.
    EXPECT_TRUE(ListDirectory(src).empty());
}

// A full group is flushed while the next files are copied: the flush of the first thousand waits
// here until a later copy is in place, which never comes while the copying waits for the flush.
// Every row is done in the end.
TEST_F(MovesTest, TheCopyingGoesOnWhileAGroupIsFlushed) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    constexpr int kFiles = 1200;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        WriteFile(src + name, name);
        AddJob(name, src, dst);
    }
    options.jobs = 1;
    std::atomic<bool> laterCopyDuringFlush{false};
    bool firstFlush = true;  // the hooks are called one at a time
    fs.onSyncFileSystem = [&](int) -> long {
        if (!firstFlush) return FaultFileSystem::kPass;
        firstFlush = false;
        // Generous: on a loaded machine the copying may be slow; the old way it never comes.
        for (int waited = 0; waited < 6000 && !laterCopyDuringFlush; ++waited) {
            laterCopyDuringFlush = PathExists(dst + "f1100");
            if (!laterCopyDuringFlush) ::usleep(10'000);
        }
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(laterCopyDuringFlush);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(ListDirectory(dst).size(), static_cast<std::size_t>(kFiles));
}

// A flush that fails leaves every job of its group undone: copies and moves alike are skipped as
// write errors (the copy is in place, but not known to be on the device) and moved sources stay.
TEST_F(MovesTest, FlushFailureKeepsTheSourcesAndTheCopiesAndDoesNothing) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "a", "content");
    WriteFile(src + "b", "other");
    WriteFile(src + "c", "copied");
    AddJob("a", src, dst, /*move=*/true);
    AddJob("b", src, dst, /*move=*/true);
    AddJob("c", src, dst);
    // Fails for whatever descriptor is passed, after all three copies are in place. EIO is also
    // the source of the "Input/output error" text expected in the skip details.
    fs.onSyncFileSystem = [](int) -> long { return -EIO; };
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(src + "a"), "content");
    EXPECT_EQ(ReadFile(dst + "a"), "content");
    EXPECT_EQ(ReadFile(src + "b"), "other");
    EXPECT_EQ(ReadFile(dst + "c"), "copied");
    // Stops the test on a wrong count, since the loop and the Each matcher below would both accept
    // an empty log.
    ASSERT_EQ(view.skipLog.size(), 3u);
    for (const std::string& line : view.skipLog) {
        EXPECT_THAT(line, HasSubstr(ReasonEnglish(SkipReason::ReadWriteError)));
    }
    EXPECT_THAT(view.skipDetails, ::testing::Each("syncfs: Input/output error"));
    EXPECT_EQ(list.Count(), 3u);
}

TEST_F(MovesTest, ClosingDuringALaterCopyStillCompletesTheFinishedMoves) {
    const auto src = Folder("src"), dst = Folder("usb");
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "moved", "m");
    WriteFile(src + "big", PatternContent(64 * 1024));
    AddJob("moved", src, dst, /*move=*/true);
    AddJob("big", src, dst);
    // The smallest block size splits the 64 kB file into several range copies. The third call
    // therefore comes after the one-byte file is copied and before the large one is complete.
    options.bufferSizeIndex = 0;
    fs.onCopyRange = [&](int call, std::size_t) {
        if (call == 3) stop = true;
        return FaultFileSystem::kPass;
    };
    // Stopping ends the run as Terminated, yet the finished move still gets its flush and source
    // deletion. The interrupted copy leaves nothing under its final name.
    EXPECT_EQ(Run(), RunOutcome::Terminated);
    EXPECT_FALSE(PathExists(src + "moved"));
    EXPECT_EQ(ReadFile(dst + "moved"), "m");
    EXPECT_FALSE(PathExists(dst + "big"));
}

TEST_F(MovesTest, FailedQuickMoveIsSkippedWithoutACopy) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "content");
    AddJob("a", src, dst, /*move=*/true);
    // Unlike EXDEV, EACCES does not lead to copying: the job is skipped at once, and the zero
    // counters below confirm that no content was read.
    fs.onRename = [](const std::string&, const std::string&) -> long { return -EACCES; };
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(view.skipLog[0], HasSubstr(ReasonEnglish(SkipReason::QuickMoveFailed)));
    EXPECT_FALSE(PathExists(dst + "a"));
    EXPECT_EQ(fs.copyRanges + fs.reads, 0);
}

TEST_F(MovesTest, QuickMoveOverAnExistingDestinationReplacesIt) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "new");
    WriteFile(dst + "a", "old");
    AddJob("a", src, dst, /*move=*/true);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "a"), "new");
    EXPECT_FALSE(PathExists(src + "a"));
}

// Moves by copying wait for one flush of their group before their sources are deleted. A later
// job that puts a file at a waiting source path, or a new version saved there meanwhile, must
// never be deleted in its place: the lists below end as they would one job at a time.
class BatchedMovesTest : public MovesTest {
  protected:
    // home gets no drive entry and so counts as "/". Every move from home to usb therefore crosses
    // drives and has to wait for the flush.
    void SetUp() override {
        MovesTest::SetUp();
        home = Folder("home");
        usb = Folder("usb");
        drives.drives[usb] = "/mnt/usb";
    }
    std::string home, usb;
};

TEST_F(BatchedMovesTest, ALaterJobWritingAWaitingSourcePathSeesTheOneByOneResult) {
    for (const bool secondIsMove : {true, false}) {
        SCOPED_TRACE(secondIsMove ? "move back" : "copy back");
        // Both passes share one fixture, so the list, the log and the report left in usb by the
        // first pass are cleared before the next.
        list.Clear();
        view.skipLog.clear();
        Folder("usb/new");
        WriteFile(home + "report.doc", "first");
        WriteFile(usb + "new/report.doc", "second");
        if (PathExists(usb + "report.doc")) std::remove((usb + "report.doc").c_str());
        // The first job's source, home/report.doc, is also the second job's destination. If its
        // deletion were still pending when "second" was written there, the flush would be followed
        // by the loss of the new file.
        AddJob("report.doc", home, usb, /*move=*/true);
        AddJob("report.doc", usb + "new/", home, secondIsMove);

        EXPECT_EQ(Run(), RunOutcome::Completed);

        EXPECT_EQ(ReadFile(usb + "report.doc"), "first");
        EXPECT_EQ(ReadFile(home + "report.doc"), "second");
        // The second job's source disappears when it is a move and stays when it is a copy.
        EXPECT_EQ(PathExists(usb + "new/report.doc"), !secondIsMove);
        EXPECT_THAT(view.skipLog, ElementsAre("Done! OK."));
    }
}

TEST_F(BatchedMovesTest, ASourceReplacedWhileItWaitsIsKeptAndTheJobSkipped) {
    WriteFile(home + "a.txt", "old version");
    WriteFile(home + "big", PatternContent(256 * 1024));
    AddJob("a.txt", home, usb, /*move=*/true);
    AddJob("big", home, usb, /*move=*/true);
    // While the large file is being moved, the user saves a new a.txt (write and rename).
    fs.onOpenRead = [&](const std::string& path) -> long {
        if (path == home + "big" && !PathExists(home + "a.new")) {
            WriteFile(home + "a.new", "new version");
            // The rename puts a different inode at a.txt. Opening "big" marks a moment when a.txt
            // has been copied but its source not yet deleted, so the deletion has to notice that
            // the path now holds another file.
            std::rename((home + "a.new").c_str(), (home + "a.txt").c_str());
        }
        return FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_EQ(ReadFile(home + "a.txt"), "new version");
    EXPECT_EQ(ReadFile(usb + "a.txt"), "old version");
    // The skip concerns a.txt alone; the other move of the same group still deletes its source.
    EXPECT_FALSE(PathExists(home + "big"));
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + home + "a.txt\" - Reason: " +
                                          ReasonEnglish(SkipReason::SourceNotDeleted)));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "a.txt");
}

TEST_F(BatchedMovesTest, ChangesThatKeepTheInodeAlsoKeepTheSource) {
    // Written in place with the same size, or only its metadata changed: not what was copied.
    const std::function<void(const std::string&)> changes[] = {
        [](const std::string& path) { WriteFile(path, "OLD"); },
        [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); },
    };
    for (const auto& change : changes) {
        list.Clear();
        view.skipLog.clear();
        WriteFile(home + "a", "old");
        WriteFile(home + "b", "b");
        AddJob("a", home, usb, /*move=*/true);
        AddJob("b", home, usb, /*move=*/true);
        fs.onOpenRead = [&](const std::string& path) -> long {
            // Opening "b" means that "a" is already copied and waiting, so the change falls
            // between the copy and the deletion.
            if (path == home + "b") change(home + "a");
            return FaultFileSystem::kPass;
        };
        EXPECT_EQ(Run(), RunOutcome::Skipped);
        EXPECT_TRUE(PathExists(home + "a"));
        EXPECT_EQ(ReadFile(usb + "a"), "old");
        EXPECT_EQ(view.skipLog.size(), 1u);
    }
}

TEST_F(BatchedMovesTest, AFolderJobCopyingOverAWaitingSourceLosesNothing) {
    // A second file system mounted inside the destination: the first job moves a file out of
    // it, the folder job then moves another file to that very path.
    const auto mounted = Folder("C1/D/w"), parent = temp / "C1/D/";
    const auto shm = Folder("shm/x/w");
    // C1/D/w counts as a mount of its own while its parent C1/D/ has no entry, so moving a file up
    // one level crosses drives and waits for a flush.
    drives.drives[mounted] = "/mnt/tmpfs";
    drives.drives[temp / "shm/"] = "/dev/shm";
    WriteFile(mounted + "a.txt", "from the mount");
    WriteFile(shm + "a.txt", "from shm");
    // The first job frees mounted/a.txt and the second fills it again. The waiting deletion has to
    // take place before the second file arrives, or "from shm" would be removed with its own
    // source already gone.
    AddJob("a.txt", mounted, parent, /*move=*/true);
    AddJob("a.txt", shm, mounted, /*move=*/true);

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(ReadFile(parent + "a.txt"), "from the mount");
    EXPECT_EQ(ReadFile(mounted + "a.txt"), "from shm");
    EXPECT_FALSE(PathExists(shm + "a.txt"));
}

TEST_F(BatchedMovesTest, AFileListedTwiceForAMoveIsFoundGoneTheSecondTime) {
    WriteFile(home + "a", "content");
    AddJob("a", home, usb, /*move=*/true);
    AddJob("a", home, usb, /*move=*/true);
    // The second job must not copy the file again while the first still waits to delete it. It is
    // skipped as missing, just as if the first move had fully ended.
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(usb + "a"), "content");
    EXPECT_FALSE(PathExists(home + "a"));
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + home + "a\" - Reason: " +
                                          ReasonEnglish(SkipReason::SourceFileMissing)));
}

TEST_F(BatchedMovesTest, ARenamedSourceFolderCannotRedirectTheDeletion) {
    WriteFile(home + "a", "moved");
    WriteFile(home + "b", "b");
    AddJob("a", home, usb, /*move=*/true);
    AddJob("b", temp / "elsewhere/", usb);
    Folder("elsewhere");
    WriteFile(temp / "elsewhere/b", "b");
    // Before the flush, the folder is renamed and a new one with a file "a" takes its name.
    fs.onOpenRead = [&](const std::string& path) -> long {
        // Once home-old exists the swap is not repeated. It happens as the second job opens its
        // source, when home/a is copied but not yet deleted.
        if (path == temp / "elsewhere/b" && !PathExists(temp / "home-old")) {
            // Cuts the trailing slash that Folder puts on its paths, turning ".../home/" into
            // ".../home".
            std::rename(home.substr(0, home.size() - 1).c_str(), (temp / "home-old").c_str());
            Folder("home");
            WriteFile(home + "a", "a different file");
        }
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(home + "a"), "a different file");
    // The original file is gone from the renamed folder while the new home/a survives, so the
    // deletion followed the folder itself and not its path.
    EXPECT_FALSE(PathExists(temp / "home-old/a"));
    EXPECT_EQ(ReadFile(usb + "a"), "moved");
}

TEST_F(BatchedMovesTest, StatisticsKeepTheOrderInWhichTheCopiesFinished) {
    const auto disk = Folder("disk");
    drives.drives[disk] = "/mnt/disk";
    WriteFile(home + "a", "a");
    WriteFile(home + "b", "b");
    AddJob("a", home, usb, /*move=*/true);  // waits for its flush until the end of the run
    AddJob("b", home, disk);
    clock.step = 3;
    EXPECT_EQ(Run(), RunOutcome::Completed);
    const std::string& report = view.boxes.back().message;
    // Without this stop, a missing second pair would give npos, the largest value, and the order
    // check below would pass.
    ASSERT_NE(report.find("/ > /mnt/disk"), std::string::npos);
    EXPECT_LT(report.find("/ > /mnt/usb"), report.find("/ > /mnt/disk"));
}

// A moved folder tree: jobs for its files plus the tree in MoveSourceFolders, and every folder of
// it recorded as one the moves may empty, as adding the tree records them.
class CleanUpTest : public MovesTest {
  protected:
    void SetUp() override {
        MovesTest::SetUp();
        tree = Folder("src/tree");
        Folder("src/tree/sub/deeper");
        Folder("src/tree/empty");
        dst = Folder("dst");
        Folder("dst/sub/deeper");
        WriteFile(tree + "a.txt", "a");
        WriteFile(tree + "sub/deeper/b.txt", "b");
        AddJob("a.txt", tree, dst, /*move=*/true);
        AddJob("b.txt", tree + "sub/deeper/", dst + "sub/deeper/", /*move=*/true);
        list.MoveSourceFolders().push_back(tree);
        FolderInterner folders(&fs);
        for (const char* folder : {"", "sub/", "sub/deeper/", "empty/"}) {
            list.EmptiableFolders().push_back(folders.Intern(tree + folder));
        }
    }
    std::string tree, dst;
};

TEST_F(CleanUpTest, AnEmptiedTreeIsRemovedAfterACleanRun) {
    list.MoveSourceFolders().push_back(tree);  // listed twice: the second pass finds nothing
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_FALSE(PathExists(tree));
    EXPECT_TRUE(PathExists(temp / "src"));
    EXPECT_TRUE(list.MoveSourceFolders().empty());
    EXPECT_TRUE(list.EmptiableFolders().empty());
    EXPECT_EQ(ReadFile(dst + "sub/deeper/b.txt"), "b");
    auto statuses = view.events;
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "status:Deleting folders..."),
              statuses.end());
}

TEST_F(CleanUpTest, AFolderWithAFileLeftIsKeptWithThoseAboveItAndForgotten) {
    WriteFile(tree + "empty/.hidden", "h");
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(tree + "empty/.hidden"), "h");
    EXPECT_FALSE(PathExists(tree + "sub"));  // emptied by the moves
    EXPECT_TRUE(list.MoveSourceFolders().empty());
    EXPECT_TRUE(list.EmptiableFolders().empty());
}

TEST_F(CleanUpTest, ARunWithASkipPostponesTheCleanUp) {
    // This source does not exist, so the job is skipped. The tree then stays on disk and in the
    // list, ready for a later run.
    AddJob("missing", tree, dst);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_TRUE(PathExists(tree + "sub/deeper"));
    EXPECT_EQ(list.MoveSourceFolders(), std::vector<std::string>{tree});
}

TEST_F(CleanUpTest, AFileThatAppearsAfterTheListingIsNeverRemoved) {
    fs.onRmdir = [&](const std::string& path) -> long {
        // The file is written just before the real rmdir of sub, which then fails because the
        // folder is not empty. A file this late, unlike one seen in the listing, saves only the
        // folders above it; sub/deeper and empty are still removed.
        if (path == tree + "sub") WriteFile(tree + "sub/late.txt", "late");
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(tree + "sub/late.txt"), "late");
    EXPECT_FALSE(PathExists(tree + "sub/deeper"));
    EXPECT_FALSE(PathExists(tree + "empty"));
}

// Only the folders recorded when the tree was added go: an empty folder that appeared since,
// and so the folders above it, stay.
TEST_F(CleanUpTest, AFolderThatAppearedSinceTheTreeWasAddedStays) {
    Folder("src/tree/sub/new");
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(PathExists(tree + "sub/new"));
    EXPECT_FALSE(PathExists(tree + "sub/deeper"));
    EXPECT_FALSE(PathExists(tree + "empty"));
    EXPECT_TRUE(list.EmptiableFolders().empty());
}

TEST_F(CleanUpTest, ALinkToAFolderOutsideIsNotFollowed) {
    const auto outside = Folder("outside");
    Folder("outside/keep");
    ASSERT_EQ(symlink((temp / "outside").c_str(), (tree + "link").c_str()), 0);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // The link itself counts as a file left in the tree, so the tree stays.
    EXPECT_TRUE(PathExists(tree + "link"));
    // keep is an empty folder, so a clean-up that went through the link would have removed it.
    EXPECT_TRUE(PathExists(outside + "keep"));
}

// A list file's tree record: after the run only the folders its moves emptied go, those of the
// moved files and those above them that held nothing else when the list was read.
TEST_F(MovesTest, AListFilesTreeRemovesOnlyTheFoldersItsMovesEmptied) {
    struct Case {
        const char* label;
        bool emptyFolders;               // the tree has keep/empty1/ and keep/empty2/ too
        std::vector<const char*> moved;  // files of the tree, moved to out/
        std::vector<const char*> gone;   // folders of the tree removed after the run
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {"one file beside empty folders",
         true,
         {"a/file"},
         {"a/"},
         {"", "keep/", "keep/empty1/", "keep/empty2/"}},
        // Folders that no move emptied keep the folders above them.
        {"every file beside empty folders",
         true,
         {"a/file", "keep/x"},
         {"a/"},
         {"", "keep/", "keep/empty1/"}},
        {"every file", false, {"a/file", "keep/x"}, {"a/", "keep/", ""}, {}},
        // A path that leaves the tree by ".." never counts as inside it.
        {"a way out", false, {"../other/file"}, {}, {"", "../other/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        list.Clear();
        list.ForgetMoveTrees();
        RemoveTree(temp / "tl");
        RemoveTree(temp / "other");
        const std::string tree = Folder("tl");
        Folder("tl/a");
        Folder("tl/keep");
        if (c.emptyFolders) {
            Folder("tl/keep/empty1");
            Folder("tl/keep/empty2");
        }
        Folder("other");
        const std::string out = Folder("out");
        std::string text = std::string(kListFileHeader) + "\ntree\t" + tree + "\n";
        for (const char* moved : c.moved) {
            WriteFile(tree + moved, moved);
            text += std::string("move\t") + tree + moved + "\t" + out + "\n";
        }
        ListFileError error;
        ASSERT_TRUE(AppendListFile(list, text, &error, fs));
        EXPECT_EQ(Run(), RunOutcome::Completed);
        for (const char* folder : c.gone) EXPECT_FALSE(PathExists(tree + folder)) << folder;
        for (const char* folder : c.kept) EXPECT_TRUE(PathExists(tree + folder)) << folder;
    }
}

}  // namespace
}  // namespace sorvalen::test
