// Destinations that are not Linux file systems (USB sticks, disks of other systems): a folder
// that folds letter case and numbers inodes per name, as exFAT through FUSE does; names, sizes
// and modes such file systems refuse; their coarser times; a flush of each copy where syncfs
// does not reach the storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/reasons.h"
#include "joblist/add_jobs.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr long long kTime = 1'700'000'000;

// Answers the add-folder command's question with Copy.
class CopyingAddUi : public AddFolderUi {
  public:
    void NotifyMoveDisabled(const std::string&) override {}
    std::optional<Operation> ChooseOperation(bool) override { return Operation::Copy; }
    void SetStatus(const std::string&) override {}
    void PumpMessages() override {}
    void UpdateJobSummary() override {}
    void NotifyUnreadableFolders(const std::vector<std::string>&) override {}
};

class RemovableDestinationTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src_ = Folder("src");
        dst_ = Folder("stick");
    }

    // The destination folder lies on a file system of kind, as DescribeFileSystem tells it;
    // folds: it also treats names as that kind does.
    void DestinationIs(FileSystemKind kind, bool userSpace, bool folds,
                       std::int64_t maxFileSize = 0) {
        if (folds) fs.caseFoldingFolders = dst_;
        fs.onDescribe = [this, kind, userSpace, maxFileSize](const std::string& folder,
                                                             FileSystemDescription* out) -> long {
            if (folder.rfind(dst_, 0) != 0) return FaultFileSystem::kPass;
            out->kind = kind;
            out->userSpace = userSpace;
            out->typeName = "stick";
            out->maxFileSize = maxFileSize;
            return 0;
        };
    }

    std::string src_, dst_;
};

// Two names of one folder that fold to one name: the later job never replaces what the earlier
// one wrote, one by one and with several jobs at once, whether the kind says the folder folds
// or a look must find it out; a move keeps the source it could not copy.
struct CollisionCase {
    const char* label;
    FileSystemKind kind;
    bool move;
    int jobs;
};

class CaseCollision : public RemovableDestinationTest,
                      public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(CaseCollision, TheLaterNameIsSkippedAndNothingIsLost) {
    const CollisionCase& c = GetParam();
    DestinationIs(c.kind, true, true);
    options.jobs = c.jobs;
    WriteFile(src_ + "case.txt", "lower");
    WriteFile(src_ + "Case.txt", "upper");
    WriteFile(src_ + "other.txt", "other");
    AddJob("case.txt", src_, dst_, c.move);
    AddJob("Case.txt", src_, dst_, c.move);
    AddJob("other.txt", src_, dst_, c.move);

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_THAT(ListDirectory(dst_), ElementsAre("case.txt", "other.txt"));
    EXPECT_EQ(ReadFile(dst_ + "case.txt"), "lower");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "Case.txt");
    EXPECT_THAT(view.skipLog,
                Contains(AllOf(HasSubstr("Case.txt"),
                               HasSubstr(ReasonEnglish(SkipReason::DestinationNotReplaceable)))));
    EXPECT_THAT(view.skipDetails, Contains(HasSubstr("ignores letter case")));
    // What could not be copied is still where it was.
    EXPECT_EQ(ReadFile(src_ + "Case.txt"), "upper");
    EXPECT_EQ(PathExists(src_ + "case.txt"), !c.move);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CaseCollision,
    ::testing::Values(CollisionCase{"ExfatCopy", FileSystemKind::Exfat, false, 1},
                      CollisionCase{"ExfatMove", FileSystemKind::Exfat, true, 1},
                      CollisionCase{"ExfatMoveSeveralJobs", FileSystemKind::Exfat, true, 4},
                      CollisionCase{"UnknownKindLooks", FileSystemKind::Fuse, false, 1},
                      CollisionCase{"UnknownKindLooksSeveralJobs", FileSystemKind::Fuse, true, 4}),
    [](const auto& info) { return std::string(info.param.label); });

// A rerun where the first spelling's copy is already there, identical, and the other spelling
// has the same size and time: the other is still the collision it was, never "identical" to a
// file that is not its own.
TEST_F(RemovableDestinationTest, AnIdenticalFileOfOneSpellingIsNotTheOtherSpellings) {
    DestinationIs(FileSystemKind::Exfat, true, true);
    options.skipIdentical = true;
    for (const char* name : {"case.txt", "Case.txt"}) {
        WriteFile(src_ + name, std::string(name) == "case.txt" ? "lower" : "upper");
        SetFileTimes(src_ + name, 1'600'000'000, 0, 1'600'000'000, 0);
    }
    WriteFile(dst_ + "case.txt", "lower");
    SetFileTimes(dst_ + "case.txt", 1'600'000'000, 0, 1'600'000'000, 0);
    AddJob("case.txt", src_, dst_);
    AddJob("Case.txt", src_, dst_);

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_EQ(ReadFile(dst_ + "case.txt"), "lower");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "Case.txt");
    EXPECT_THAT(view.skipDetails, ElementsAre(HasSubstr("ignores letter case")));
}

TEST_F(RemovableDestinationTest, AFileSystemThatTellsCaseApartKeepsBothNames) {
    DestinationIs(FileSystemKind::Fuse, true, false);
    WriteFile(src_ + "case.txt", "lower");
    WriteFile(src_ + "Case.txt", "upper");
    AddJob("case.txt", src_, dst_);
    AddJob("Case.txt", src_, dst_);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst_ + "case.txt"), "lower");
    EXPECT_EQ(ReadFile(dst_ + "Case.txt"), "upper");
}

TEST_F(RemovableDestinationTest, KeepBothKeepsACaseCollisionUnderANumberedName) {
    DestinationIs(FileSystemKind::Exfat, true, true);
    options.conflictMode = ConflictMode::KeepBoth;
    WriteFile(src_ + "case.txt", "lower");
    WriteFile(src_ + "Case.txt", "upper");
    AddJob("case.txt", src_, dst_);
    AddJob("Case.txt", src_, dst_);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst_ + "case.txt"), "lower");
    EXPECT_EQ(ReadFile(dst_ + "Case (2).txt"), "upper");
}

// A rerun onto a user-space stick, whose inode numbers are made up per name: what the first
// job of this run wrote under a name is never replaced by a later job of the same name.
TEST_F(RemovableDestinationTest, ANameWrittenByAnEarlierJobIsNeverReplaced) {
    DestinationIs(FileSystemKind::Fuse, true, true);
    const std::string other = Folder("other");
    WriteFile(src_ + "a.txt", "first");
    WriteFile(other + "a.txt", "second");
    AddJob("a.txt", src_, dst_);
    AddJob("a.txt", other, dst_, true);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(dst_ + "a.txt"), "first");
    EXPECT_EQ(ReadFile(other + "a.txt"), "second");
    EXPECT_THAT(view.skipDetails, Contains(HasSubstr("written by an earlier job")));
}

// Names FAT, exFAT and NTFS refuse: copied under a fitting name that never takes the name of
// another file of the folder, or skipped with exact names.
TEST_F(RemovableDestinationTest, RefusedNamesAreCopiedUnderAFittingName) {
    DestinationIs(FileSystemKind::Exfat, true, true);
    const char* names[] = {"a:b.txt", "a_b.txt", "what?.txt", "q\"uote.txt", "end."};
    for (const char* name : names) {
        WriteFile(src_ + name, name);
        AddJob(name, src_, dst_);
    }
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_THAT(ListDirectory(dst_),
                ElementsAre("a_b (2).txt", "a_b.txt", "end_", "q_uote.txt", "what_.txt"));
    EXPECT_EQ(ReadFile(dst_ + "a_b (2).txt"), "a:b.txt");
    EXPECT_EQ(ReadFile(dst_ + "a_b.txt"), "a_b.txt");
    EXPECT_EQ(ReadFile(dst_ + "end_"), "end.");
    EXPECT_THAT(view.skipLog,
                Contains(AllOf(HasSubstr("\"" + src_ + "what?.txt\" as \"" + dst_ + "what_.txt\""),
                               HasSubstr("does not allow its name"))));
}

// A folder of a tree whose name the stick refuses is made, and found again by later jobs, under
// its fitting name; on a Linux file system the fitting name is never taken for it.
TEST_F(RemovableDestinationTest, AFolderNameTheStickRefusesIsMadeUnderItsFittingName) {
    DestinationIs(FileSystemKind::Exfat, true, true);
    MakeDirs(src_ + "Photos: 2024");
    WriteFile(src_ + "Photos: 2024/a.jpg", "a");
    WriteFile(src_ + "Photos: 2024/b.jpg", "b");
    CopyingAddUi ui;
    ASSERT_EQ(AddFolder(list, ui, src_, dst_, fs), 2u);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst_ + "src/Photos_ 2024/a.jpg"), "a");
    EXPECT_EQ(ReadFile(dst_ + "src/Photos_ 2024/b.jpg"), "b");
    EXPECT_THAT(ListDirectory(dst_ + "src"), ElementsAre("Photos_ 2024"));
}

// A copy kept beside an existing file takes its number after the fitting name, which the stick
// holds, not after the refused one.
TEST_F(RemovableDestinationTest, AKeptCopyOfARefusedNameIsNumberedAfterItsFittingName) {
    DestinationIs(FileSystemKind::Exfat, true, true);
    options.conflictMode = ConflictMode::KeepBoth;
    WriteFile(src_ + "a:b.txt", "new");
    WriteFile(dst_ + "a_b.txt", "there before");
    AddJob("a:b.txt", src_, dst_);
    EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);
    EXPECT_EQ(ReadFile(dst_ + "a_b.txt"), "there before");
    EXPECT_EQ(ReadFile(dst_ + "a_b (2).txt"), "new");
}

TEST_F(RemovableDestinationTest, WithExactNamesRefusedNamesAreSkipped) {
    DestinationIs(FileSystemKind::Fat, true, true);
    options.exactNames = true;
    WriteFile(src_ + "a:b.txt", "x");
    WriteFile(src_ + "fine.txt", "y");
    AddJob("a:b.txt", src_, dst_);
    AddJob("fine.txt", src_, dst_);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("fine.txt"));
    EXPECT_THAT(view.skipLog,
                ElementsAre(AllOf(HasSubstr("a:b.txt"),
                                  HasSubstr(ReasonEnglish(SkipReason::DestinationNotCreated)))));
    EXPECT_THAT(view.skipDetails, ElementsAre(HasSubstr("does not allow a character")));
    EXPECT_EQ(list.Count(), 1u);
}

TEST_F(RemovableDestinationTest, AFileAboveTheSizeLimitIsSkippedBeforeAByteIsWritten) {
    DestinationIs(FileSystemKind::Fat, true, true, 0xFFFFFFFFll);
    // Sparse: four gibibytes without taking them.
    WriteFile(src_ + "big.iso", "");
    ASSERT_EQ(::truncate((src_ + "big.iso").c_str(), 0x100000000ll), 0);
    WriteFile(src_ + "small.txt", "small");
    AddJob("big.iso", src_, dst_);
    AddJob("small.txt", src_, dst_);
    int writesToStick = 0;
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        if (path.rfind(dst_, 0) == 0) ++writesToStick;
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("small.txt"));
    EXPECT_EQ(writesToStick, 1);  // the small file's copy alone
    EXPECT_THAT(view.skipDetails, ElementsAre(HasSubstr("4 GiB")));
}

// A file system without modes (fusefat answers chmod with ENOSYS): the data is copied, and one
// line for the run says what could not be kept.
TEST_F(RemovableDestinationTest, ModesTheDestinationCannotKeepAreToldOncePerRun) {
    DestinationIs(FileSystemKind::Fat, true, true);
    fs.onChangeMode = [](int, mode_t) -> long { return -ENOSYS; };
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        WriteFile(src_ + name, name);
        AddJob(name, src_, dst_);
    }
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("1.txt", "2.txt", "3.txt"));
    EXPECT_EQ(ReadFile(dst_ + "2.txt"), "2.txt");
    EXPECT_THAT(view.skipLog,
                ElementsAre(HasSubstr("stick on / could not keep: permission bits"), "Done! OK."));
}

// A copy whose times could not be set is done, and the run says its times were not kept: a
// later "replace only older" would decide on them.
TEST_F(RemovableDestinationTest, TimesThatCouldNotBeSetAreToldOncePerRun) {
    fs.onSetTimes = [](int) -> long { return -EPERM; };
    for (const char* name : {"1.txt", "2.txt"}) {
        WriteFile(src_ + name, name);
        AddJob(name, src_, dst_);
    }
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst_ + "1.txt"), "1.txt");
    EXPECT_THAT(view.skipLog, ElementsAre(HasSubstr("on / could not keep: times"), "Done! OK."));
}

TEST_F(RemovableDestinationTest, EachCopyIsFlushedWhereSyncfsDoesNotReachTheStorage) {
    for (const bool userSpace : {false, true}) {
        SCOPED_TRACE(userSpace);
        list.Clear();
        RemoveTree(dst_);
        MakeDirs(dst_);
        DestinationIs(FileSystemKind::Posix, userSpace, false);
        fs.fsyncs = 0;
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            WriteFile(src_ + name, name);
            AddJob(name, src_, dst_);
        }
        EXPECT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(fs.fsyncs.load(), userSpace ? 3 : 0);
    }
}

TEST_F(RemovableDestinationTest, AFailedFlushOfACopyIsAWriteError) {
    DestinationIs(FileSystemKind::Fuse, true, false);
    fs.onFsync = [](int) -> long { return -EIO; };
    drives.drives[dst_] = "/media/stick";  // a move by copying
    WriteFile(src_ + "a.txt", "a");
    AddJob("a.txt", src_, dst_, true);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_FALSE(PathExists(dst_ + "a.txt"));
    EXPECT_EQ(ReadFile(src_ + "a.txt"), "a");
    EXPECT_THAT(view.skipDetails, ElementsAre("fsync: Input/output error"));
}

// A rerun with "Skip identical files" onto a file system that keeps coarser times than the
// source's: a copy made earlier counts as identical, a change beyond the step does not.
struct TimesCase {
    const char* label;
    FileSystemKind kind;
    bool userSpace;
    long long destinationSeconds;  // relative to the source's kTime.4
    long destinationNanoseconds;
    bool identical;
};

class CoarserTimes : public RemovableDestinationTest,
                     public ::testing::WithParamInterface<TimesCase> {};

TEST_P(CoarserTimes, AreComparedAtTheCoarserStep) {
    const TimesCase& c = GetParam();
    DestinationIs(c.kind, c.userSpace, false);
    options.skipIdentical = true;
    WriteFile(src_ + "a.txt", "source");
    SetFileTimes(src_ + "a.txt", kTime, 0, kTime, 400'000'000);
    WriteFile(dst_ + "a.txt", "SOURCE");
    SetFileTimes(dst_ + "a.txt", kTime, 0, kTime + c.destinationSeconds, c.destinationNanoseconds);
    AddJob("a.txt", src_, dst_);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst_ + "a.txt"), c.identical ? "SOURCE" : "source");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CoarserTimes,
    ::testing::Values(
        // FAT keeps two-second steps.
        TimesCase{"FatWithinTwoSeconds", FileSystemKind::Fat, false, -1, 0, true},
        TimesCase{"FatBeyondTwoSeconds", FileSystemKind::Fat, false, -2, 0, false},
        // exFAT keeps 10 ms.
        TimesCase{"ExfatWithinTenMs", FileSystemKind::Exfat, false, 0, 395'000'000, true},
        TimesCase{"ExfatBeyondTenMs", FileSystemKind::Exfat, false, 0, 380'000'000, false},
        // A user-space exFAT that keeps whole seconds shows it in the destination's time.
        TimesCase{"ExfatServerOfWholeSeconds", FileSystemKind::Exfat, true, 0, 0, true},
        // Linux file systems keep nanoseconds.
        TimesCase{"PosixSameNanosecond", FileSystemKind::Posix, false, 0, 400'000'000, true},
        TimesCase{"PosixOneMicrosecondApart", FileSystemKind::Posix, false, 0, 399'999'000, false},
        // An unknown kind: a time with nanoseconds is compared to the nanosecond.
        TimesCase{"UnknownWithNanoseconds", FileSystemKind::Fuse, true, 0, 399'999'999, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sorvalen::test
