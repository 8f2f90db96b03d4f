// Every skip reason that a disk or a failing call can provoke: the exact line in both
// languages, the row kept, the totals corrected and nothing lost.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/reasons.h"
#include "support/engine_fixture.h"
#include "support/foreign_lock.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

// The lambdas in the case tables below work on this fixture from outside the class, so the members
// they use, such as AddJob and options, have to stay public.
class ChecksTest : public EngineFixture {};

// One row of the table: a state on disk and the reason the engine must give for it. The test calls
// prepare twice, once per language and with new folders, so prepare must not rely on what its
// first call left behind.
struct DiskCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* label;
    SkipReason reason;
    // Prepares the job under base; returns nothing, appends one job through the fixture.
    std::function<void(ChecksTest&, const std::string& src, const std::string& dst)> prepare;
};

// Derives from ChecksTest so that the test body can hand itself to prepare.
class DiskSkips : public ChecksTest, public ::testing::WithParamInterface<DiskCase> {};

// Both languages run in one body on one fixture, so the state of the first round is cleared by
// hand. The options are not reset: a case that turns overwrite off sets the same value again in
// the second round.
TEST_P(DiskSkips, SkipsWithTheReasonAndKeepsTheRow) {
    for (bool swedish : {false, true}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        UseSwedish(swedish);
        // A skipped job stays in the list. Without this the Swedish round would still find the
        // English row at Row(0), and the count below would be 2.
        list.Clear();
        view = RecordingView{};
        // The first round's files stay on disk, so the second needs a tree of its own: mkfifo and
        // mknod fail on a name that exists, and an ordinary user cannot rewrite a file set to
        // 0444.
        const std::string base = swedish ? "sv/" : "en/";
        const auto src = Folder(base + "src"), dst = Folder(base + "dst");
        GetParam().prepare(*this, src, dst);
        // A copy taken before the run, so the expected line is built from the job as it was added,
        // not from what the run left in the row.
        const JobItem job = list.Row(0);

        EXPECT_EQ(Run(), RunOutcome::Skipped);

        ASSERT_EQ(list.Count(), 1u);
        EXPECT_FALSE(list.Row(0).done);
        const std::string expected = swedish
                                         ? std::string("Hoppade över fil \"") + job.SourcePath() +
                                               "\" - Anledning: " + ReasonSwedish(GetParam().reason)
                                         : std::string("Skipped file \"") + job.SourcePath() +
                                               "\" - Reason: " + ReasonEnglish(GetParam().reason);
        // Exactly one line: a skip told twice, or a second reason for the same job, fails here.
        EXPECT_THAT(view.skipLog, ElementsAre(expected));
        EXPECT_EQ(view.skipLogColor, SkipLogColor::Maroon);
        ASSERT_EQ(view.boxes.size(), 2u);
        // A warning that counts the skipped file, not an error.
        EXPECT_EQ(view.boxes[1].icon, BoxIcon::Warning);
        // Matched only up to the opening parenthesis, so that cases whose files hold different
        // amounts of data can share the check.
        EXPECT_NE(
            view.boxes[1].message.find(swedish ? "Överhoppade: 1 fil (" : "Skipped: 1 file ("),
            std::string::npos)
            << view.boxes[1].message;
        // Looking at the last event pins the order too: nothing may be recorded after it.
        EXPECT_EQ(view.events.back(), "focus:run");
    }
}

INSTANTIATE_TEST_SUITE_P(
    OnDisk, DiskSkips,
    ::testing::Values(DiskCase{"SameFolderText", SkipReason::SamePath,
                               [](ChecksTest& t, const std::string& src, const std::string&) {
                                   // The two folder texts are identical here, so no link has to be
                                   // resolved to see it. The linked form has a test of its own
                                   // below.
                                   WriteFile(src + "a", "keep me");
                                   t.AddJob("a", src, src);
                               }},
                      DiskCase{"SourceFolderMissing", SkipReason::SourceFolderMissing,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   t.AddJob("a", src + "gone/", dst);
                               }},
                      DiskCase{"DestinationFolderCannotBeMade",
                               SkipReason::DestinationFolderMissing,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   WriteFile(src + "a", "1");
                                   // A regular file stands where a parent folder is needed. Making
                                   // sub/ below it fails whatever the user's rights are, so the
                                   // case also holds when the tests run as root.
                                   WriteFile(dst + "plainfile", "");
                                   t.AddJob("a", src, dst + "plainfile/sub/");
                               }},
                      DiskCase{"SourceFileMissing", SkipReason::SourceFileMissing,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   t.AddJob("nothing", src, dst);
                               }},
                      DiskCase{"SourceIsAFolder", SkipReason::SourceFileMissing,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   // The name exists but is a folder, and it gets the same reason
                                   // as a name that is not there at all.
                                   MakeDirs(src + "folder");
                                   t.AddJob("folder", src, dst);
                               }},
                      DiskCase{"DestinationExistsWithoutOverwrite", SkipReason::DestinationExists,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   WriteFile(src + "a", "new");
                                   WriteFile(dst + "a", "old");
                                   t.options.overwrite = false;
                                   t.AddJob("a", src, dst);
                               }},
                      DiskCase{"MoveOnOneDriveWithoutOverwrite", SkipReason::DestinationExists,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   WriteFile(src + "a", "new");
                                   WriteFile(dst + "a", "old");
                                   // rename replaces an existing file without asking, so on one
                                   // drive the destination has to be looked for before the move is
                                   // tried.
                                   t.options.overwrite = false;
                                   t.AddJob("a", src, dst, /*move=*/true);
                               }},
                      DiskCase{"ReadOnlyDestination", SkipReason::DestinationNotReplaceable,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   WriteFile(src + "a", "new");
                                   WriteFile(dst + "a", "old");
                                   // rename goes by the permissions of the folder, not by those of
                                   // the file it replaces. The read-only mode therefore counts
                                   // only if the engine looks at it.
                                   chmod((dst + "a").c_str(), 0444);
                                   t.AddJob("a", src, dst);
                               }},
                      DiskCase{"FifoIsNotOpened", SkipReason::SourceNotReadable,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   // A blocking open of a FIFO for reading waits until a writer
                                   // comes. There is none here, so a run that opened it that way
                                   // would hang instead of failing.
                                   mkfifo((src + "pipe").c_str(), 0644);
                                   t.AddJob("pipe", src, dst);
                               }},
                      // On one file system too: decided by type before the rename.
                      DiskCase{"FifoIsNotMovedByRename", SkipReason::SourceNotReadable,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   mkfifo((src + "pipe").c_str(), 0644);
                                   t.AddJob("pipe", src, dst, /*move=*/true);
                               }},
                      DiskCase{"SocketIsNotMovedByRename", SkipReason::SourceNotReadable,
                               [](ChecksTest& t, const std::string& src, const std::string& dst) {
                                   // mknod makes the socket's file without a process listening on
                                   // it. A rename within one file system would succeed on it, so
                                   // only a look at the type can lead to the skip.
                                   ASSERT_EQ(mknod((src + "sock").c_str(), S_IFSOCK | 0644, 0), 0);
                                   t.AddJob("sock", src, dst, /*move=*/true);
                               }}),
    [](const auto& info) { return std::string(info.param.label); });

// The table above checks what is reported for a read-only destination; this checks the files
// themselves. Had the copy gone through in spite of mode 0444, the destination would hold "new".
TEST_F(ChecksTest, OverwriteSkipsLeaveTheOldDestinationUntouched) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "new");
    WriteFile(dst + "a", "old");
    chmod((dst + "a").c_str(), 0444);
    AddJob("a", src, dst);
    Run();
    EXPECT_EQ(ReadFile(dst + "a"), "old");
    EXPECT_EQ(ReadFile(src + "a"), "new");
}

TEST_F(ChecksTest, OneFolderReachedThroughALinkIsTheSamePathAndNothingIsDeleted) {
    const auto src = Folder("real");
    WriteFile(src + "precious", "only copy");
    // The job texts differ ("real/" and "alias/") although both lead to one folder, so comparing
    // the texts is not enough to find this.
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "alias").c_str()), 0);
    AddJob("precious", src, temp / "alias/");
    // The move is the riskier job: deleting the source after a copy onto itself would remove the
    // only data there is.
    AddJob("precious", src, temp / "alias/", /*move=*/true);

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_EQ(ReadFile(src + "precious"), "only copy");
    ASSERT_EQ(view.skipLog.size(), 2u);
    EXPECT_THAT(view.skipLog[0], ::testing::EndsWith(ReasonEnglish(SkipReason::SamePath)));
    // Besides the file being there, this shows that neither job left a temporary file in the
    // folder.
    EXPECT_EQ(ListDirectory(src), std::vector<std::string>{"precious"});
}

TEST_F(ChecksTest, ADestinationThatIsTheSourceFileItselfIsNeverTouched) {
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "only copy");
    // A hard link gives one inode two names in two different folders, so a comparison of the
    // folders finds nothing and the files have to be compared. Calling rename on two such names
    // reports success and does nothing, so its result would not show the problem either.
    ASSERT_EQ(link((src + "a").c_str(), (dst + "a").c_str()), 0);
    AddJob("a", src, dst, /*move=*/true);
    Run();
    EXPECT_EQ(ReadFile(src + "a"), "only copy");
    EXPECT_EQ(ReadFile(dst + "a"), "only copy");
    ASSERT_EQ(view.skipLog.size(), 1u);
    EXPECT_THAT(view.skipLog[0], ::testing::EndsWith(ReasonEnglish(SkipReason::SamePath)));
}

// Faults injected into the file-system calls of the transfer and the verification.
struct FaultCase {
    const char* label;
    SkipReason reason;
    // Sets hooks on the file system. A hook returns kPass to let the real call run, or else the
    // result the engine is to see: a negated errno for a failure, or a plain value such as 0 bytes
    // written. It may also throw.
    std::function<void(FaultFileSystem&, const std::string& source)> inject;
    // The summary (which only looks at the files) saw the fault too, so the skip's correction
    // of the totals is exact.
    bool summarySeesTheFault = true;
};

class FaultSkips : public ChecksTest, public ::testing::WithParamInterface<FaultCase> {};

// A constant at namespace scope, so the hooks below can use it without capturing it.
constexpr long kPass = FaultFileSystem::kPass;

TEST_P(FaultSkips, SkipsCorrectsTheTotalsAndLeavesNoPartialFile) {
    // The faulty job (2000 bytes, 1 kB blocks) comes first, a good one (1000 bytes) after it: once
    // the skip took the faulty job's bytes out of both totals, the good one alone fills the bar.
    const auto src = Folder("src"), dst = Folder("dst");
    // With 1 kB blocks the 2000 bytes take two calls, so a fault at call 2 strikes after part of
    // the copy is already written.
    WriteFile(src + "bad", PatternContent(2000, 3));
    WriteFile(src + "good", PatternContent(1000, 4));
    // Has to survive the fault, which shows that the old file is not given up before the new copy
    // is complete.
    WriteFile(dst + "bad", "older destination");
    AddJob("bad", src, dst);
    AddJob("good", src, dst);
    options.bufferSizeIndex = 0;
    // Comes after the files are written, because one case opens and locks the source at once, and
    // before the run, so that the hooks are in place for its first call.
    GetParam().inject(fs, src + "bad");

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    // The good job's row leaves the list when it is done; the skipped one stays.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "bad");
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + src +
                                          "bad\" - Reason: " + ReasonEnglish(GetParam().reason)));
    EXPECT_EQ(ReadFile(dst + "good"), PatternContent(1000, 4));
    EXPECT_EQ(ReadFile(dst + "bad"), "older destination");
    EXPECT_EQ(ListDirectory(dst), (std::vector<std::string>{"bad", "good"}));
    EXPECT_EQ(view.allPercents.back(), 100);
    if (GetParam().summarySeesTheFault) {
        // The last live value before completion: the good job alone makes 100 %.
        ASSERT_GE(view.allPercents.size(), 2u);
        // If the 2000 bytes of the faulty job stayed in the total, the good job would end at 1000
        // of 3000, which is 33 %. With them taken out it ends at 1000 of 1000.
        EXPECT_EQ(view.allPercents[view.allPercents.size() - 2], 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Injected, FaultSkips,
    ::testing::Values(
        FaultCase{"OpenFails", SkipReason::SourceNotReadable,
                  [](FaultFileSystem& fs, const std::string& source) {
                      // The path is captured by value because the hook outlives the call that sets
                      // it, and the argument is a temporary string. Comparing paths keeps the
                      // fault away from the good job's source.
                      fs.onOpenRead = [source](const std::string& path) -> long {
                          return path == source ? -EACCES : kPass;
                      };
                  },
                  /*summarySeesTheFault=*/false},
        FaultCase{"HeldByAnotherOpen", SkipReason::SourceNotReadable,
                  [](FaultFileSystem& fs, const std::string& source) {
                      // Another program holds the file with an exclusive lock all along.
                      auto holder = std::make_shared<ForeignLock>(source);
                      ASSERT_TRUE(holder->Held());
                      // This hook changes nothing. It is there to own the holder: the lock lasts
                      // as long as the hook is set, and the refusal comes from the real lock call.
                      fs.onLockExclusive = [holder](int) -> long { return kPass; };
                  }},
        FaultCase{"CreateFails", SkipReason::DestinationNotCreated,
                  [](FaultFileSystem& fs, const std::string&) {
                      int calls = 0;
                      // The counter lives inside the mutable lambda and so keeps its value between
                      // calls. The first creation belongs to the faulty job; later ones pass, so
                      // the good job can finish.
                      fs.onCreateExclusive = [calls](const std::string&) mutable -> long {
                          return ++calls == 1 ? -EACCES : kPass;
                      };
                  }},
        FaultCase{"DiskFullAtBlockTwo", SkipReason::ReadWriteError,
                  [](FaultFileSystem& fs, const std::string&) {
                      fs.onCopyRange = [](int call, std::size_t) -> long {
                          return call == 2 ? -ENOSPC : kPass;
                      };
                      // The first plain write fails with the same error, so the reason holds too
                      // if the engine turns to read and write for the data.
                      fs.onWrite = [](int call, std::size_t) -> long {
                          return call == 1 ? -ENOSPC : kPass;
                      };
                  }},
        FaultCase{"ShortWriteWithoutProgress", SkipReason::ReadWriteError,
                  [](FaultFileSystem& fs, const std::string&) {
                      // Refusing the range copy sends the data through read and write, where the
                      // hook below can act.
                      fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
                      fs.onWrite = [](int call, std::size_t) -> long {
                          // Zero bytes is neither an error code nor progress. Only this call gives
                          // it, so a loop that simply tried again would succeed and the job would
                          // not be skipped; the expected reason shows that zero is taken as a
                          // failure.
                          return call == 2 ? 0 : kPass;
                      };
                  }},
        // A read error is told as one, not as a copy of another size.
        FaultCase{"ReadErrorIsAReadError", SkipReason::ReadWriteError,
                  [](FaultFileSystem& fs, const std::string&) {
                      fs.onCopyRange = [](int call, std::size_t) -> long {
                          return call == 2 ? -EIO : kPass;
                      };
                      // The first plain read fails as well, so a second attempt by read and write
                      // cannot hide the error of the range copy.
                      fs.onRead = [](int call, std::size_t) -> long {
                          return call == 1 ? -EIO : kPass;
                      };
                  }},
        FaultCase{"SourceGrowsDuringTheCopy", SkipReason::SourceModified,
                  [](FaultFileSystem& fs, const std::string& source) {
                      fs.onCopyRange = [source](int call, std::size_t) -> long {
                          // The source grows from 2000 to 2004 bytes inside the first copy call,
                          // after the job has begun. Doing it once is enough, and the first call
                          // belongs to the faulty job.
                          if (call == 1) {
                              FILE* f = fopen(source.c_str(), "ab");
                              fputs("more", f);
                              fclose(f);
                          }
                          return kPass;
                      };
                  }},
        FaultCase{"CloseReportsADeferredWriteError", SkipReason::ReadWriteError,
                  [](FaultFileSystem& fs, const std::string&) {
                      // The first copy created is the faulty job's; its close fails.
                      auto copyFd = std::make_shared<int>(-1);
                      fs.onCreateExclusive = [&fs, copyFd](const std::string& path) -> long {
                          // The qualified name goes straight to the real call; calling it through
                          // the hooked object would end up in this hook again. The hook makes the
                          // file itself because it has to learn the descriptor.
                          const int fd = fs.PosixFileSystem::CreateExclusive(path, 0666);
                          if (*copyFd == -1) *copyFd = fd;
                          return fd;
                      };
                      fs.onClose = [copyFd](int fd) -> long {
                          // The kernel reuses descriptor numbers, so the good job's copy may get
                          // the same one. Setting -2 makes the close fail just once, and as it is
                          // not -1, no later creation is recorded. The comma expression yields
                          // -EIO.
                          return fd == *copyFd ? (*copyFd = -2, -EIO) : kPass;
                      };
                  }},
        FaultCase{"UnexpectedFailure", SkipReason::Unexpected,
                  [](FaultFileSystem& fs, const std::string&) {
                      // A failure that no reason names, inside the job's protected steps:
                      // when the first verified copy is put in place.
                      int calls = 0;
                      fs.onRename = [calls](const std::string&,
                                            const std::string&) mutable -> long {
                          // An exception rather than an error code, so it passes through the
                          // engine's own code. It has to be caught per job: the good job after it
                          // is still expected to finish.
                          if (++calls == 1) throw std::runtime_error("boom");
                          return kPass;
                      };
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// One job at a time, or four, whose sources their workers open.
class ShortListSummary : public ChecksTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShortListSummary, OpensEachRegularSourceAndNothingElse) {
    // A short list is measured by opening and locking each source, not against a snapshot of
    // the held locks: a file that another open holds counts nothing, a FIFO is never opened,
    // and the totals stay exact, so the good job alone fills the bar.
    options.jobs = GetParam();
    // Lets the short list take the route that opens its sources, which is what the counts below
    // measure.
    fs.lockSnapshotAlways = false;
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "held", PatternContent(2000, 3));
    WriteFile(src + "good", PatternContent(1000, 4));
    ASSERT_EQ(mkfifo((src + "pipe").c_str(), 0600), 0);
    // The target is relative and so is resolved inside the source folder.
    ASSERT_EQ(symlink("good", (src + "link").c_str()), 0);
    ForeignLock holder(src + "held");
    ASSERT_TRUE(holder.Held());
    std::map<std::string, int> opens;
    fs.onOpenRead = [&](const std::string& path) -> long {
        // Counts by the name below the source folder, so the checks can ask for "good" instead of
        // a full path.
        ++opens[path.substr(src.size())];
        return kPass;
    };
    for (const char* name : {"held", "pipe", "link", "good"}) AddJob(name, src, dst);

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    // Released only after the run, so the lock was there for the summary and for the job alike.
    holder.Release();

    ASSERT_FALSE(view.events.empty());
    const auto first = std::find_if(view.events.begin(), view.events.end(),
                                    [](const auto& e) { return e.rfind("summary:", 0) == 0; });
    ASSERT_NE(first, view.events.end());
    // All 4 files are counted but only one adds bytes: held, pipe and link give 0 and good gives
    // 1,000.
    EXPECT_EQ(*first, "summary:Wendlow: 4 File(s); 1,000 B (1,000 B) | Copy: 4 / Move: 0");
    EXPECT_EQ(opens.count("pipe"), 0u);
    EXPECT_EQ(opens["good"], 2);  // the summary's open, then the job's
    // A lower bound only: how often the engine tries a file it cannot lock is left open.
    EXPECT_GE(opens["held"], 1);
    // The lines follow the list, held before pipe, also with four jobs at once. The link is
    // missing here because its job succeeds.
    EXPECT_THAT(view.skipLog, ElementsAre("Skipped file \"" + src + "held\" - Reason: " +
                                              ReasonEnglish(SkipReason::SourceNotReadable),
                                          "Skipped file \"" + src + "pipe\" - Reason: " +
                                              ReasonEnglish(SkipReason::SourceNotReadable)));
    EXPECT_EQ(ReadFile(dst + "good"), PatternContent(1000, 4));
    ASSERT_GE(view.allPercents.size(), 2u);
    EXPECT_EQ(view.allPercents[view.allPercents.size() - 2], 100);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ShortListSummary, ::testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Jobs"; });

TEST_F(ChecksTest, EverySkippedJobGivesOneLineInListOrderAndTheRunCompletes) {
    const auto src = Folder("src"), dst = Folder("dst");
    // None of these files is created, so each job is skipped while the folders themselves are
    // fine.
    for (const char* name : {"x", "y", "z"}) AddJob(name, src, dst);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    ASSERT_EQ(view.skipLog.size(), 3u);
    // The closing quote is part of the match, so the path has to end in this name. The first and
    // the last line together show the order.
    EXPECT_THAT(view.skipLog[0], ::testing::HasSubstr("/src/x\""));
    EXPECT_THAT(view.skipLog[2], ::testing::HasSubstr("/src/z\""));
    EXPECT_EQ(list.Count(), 3u);
    // There are no bytes to copy at all, so the bars cannot reach 100 by a share of the total;
    // completion has to set them.
    EXPECT_EQ(view.currentPercents.back(), 100);
    EXPECT_EQ(view.allPercents.back(), 100);
    EXPECT_EQ(view.boxes.back().message.rfind("Warning! Some files were skipped.", 0), 0u);
}

}  // namespace
}  // namespace sorvalen::test

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

// A source's lock where the file system has no exclusive lock for a descriptor open for reading
// (NFS: EBADF) or no locks at all (ENOLCK, EOPNOTSUPP): the source is copied all the same. Only
// another holder of the lock keeps it from being read.
TEST_F(ChecksTest, ASourceIsLockedAsFarAsItsFileSystemAllows) {
    struct Case {
        int error;
        bool copied;
    };
    // EWOULDBLOCK is what a non-blocking flock answers when another open holds the lock. It is the
    // one error of the four that says something about a holder.
    const Case cases[] = {{EBADF, true}, {ENOLCK, true}, {EOPNOTSUPP, true}, {EWOULDBLOCK, false}};
    const auto src = Folder("src");
    WriteFile(src + "f", "locked or not");
    FileStat source;
    // Asks the real file system directly, past any hook, for the inode that identifies the source
    // below.
    ASSERT_EQ(fs.PosixFileSystem::Lstat(src + "f", &source), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        // A folder per error, such as "dst9" for EBADF on Linux, so the check for the copy cannot
        // find one made by an earlier case.
        const auto dst = Folder("dst" + std::to_string(c.error));
        // Only the source's exclusive lock is refused, not that of the copy.
        fs.onLockExclusive = [&](int fd) -> long {
            // The hook is given a descriptor and no path, so the source is recognised by its
            // inode. Source and copy lie in the same temporary tree, which makes the number enough
            // to tell them apart.
            FileStat st;
            return fs.PosixFileSystem::Fstat(fd, &st) == 0 && st.inode == source.inode
                       ? -c.error
                       : FaultFileSystem::kPass;
        };
        list.Clear();
        view.skipLog.clear();
        view.skipDetails.clear();
        AddJob("f", src, dst);
        EXPECT_EQ(Run(), c.copied ? RunOutcome::Completed : RunOutcome::Skipped);
        EXPECT_EQ(PathExists(dst + "f"), c.copied);
        if (!c.copied) {
            EXPECT_THAT(view.skipLog,
                        ElementsAre(SkipLine(false, src + "f", SkipReason::SourceNotReadable)));
            // The detail has to name the failing call and its error, not just the general reason
            // shown in the log line.
            EXPECT_THAT(view.skipDetails, ElementsAre(SkipCauseText({"flock", c.error})));
        }
    }
}

}  // namespace
}  // namespace sorvalen::test
