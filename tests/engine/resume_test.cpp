// A large file's copy cut off halfway is continued by the next run after the last part the device
// still holds as its record says; a changed source or a copy that differs from its record from
// the start begins again, and the partial copy goes once its row leaves the list.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "engine/leftovers.h"
#include "engine/resume.h"
#include "engine/resume_record.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kPart = 64 << 10;
constexpr std::size_t kBlock = 16 << 10;        // buffer size index 4
constexpr int kBlocksPerPart = kPart / kBlock;  // 4
// Ten parts and a half.
constexpr std::size_t kSize = 10 * kPart + kPart / 2;

// How a run is cut off at a data write.
enum class Cut {
    Closing,     // the program closes after the write (a killed run leaves the same)
    WriteError,  // the write fails, as onto an unplugged stick
};

class ResumeTest : public EngineFixture, public ::testing::WithParamInterface<bool> {
  public:
    void SetUp() override {
        EngineFixture::SetUp();
        options.bufferSizeIndex = 4;
        options.resumeThreshold = kPart;
        options.resumePartSize = kPart;
        // Each part recorded as it is finished, unless a case says otherwise.
        options.resumeRecordEveryMs = 0;
        // Without attributes, the record goes to a file beside the partial copy.
        if (!Attributes()) {
            fs.onSetAttribute = [](const std::string& name) -> long {
                return name == kRecordAttribute ? -EOPNOTSUPP : FaultFileSystem::kPass;
            };
        }
        src = Folder("src");
        dst = Folder("dst");
        content = PatternContent(kSize);
        WriteFile(src + "big", content);
    }

    bool Attributes() const { return GetParam(); }

    // A run cut off at data write number `at` (a block of the copy). deviceGone: after a write
    // error, the copy cannot be flushed either (an unplugged stick).
    void RunCutAt(int at, Cut cut, bool deviceGone = false) {
        // The row again, after an earlier case's run took it off the list.
        if (list.Count() == 0) AddJob("big", src, dst);
        int data = 0;
        bool gone = false;
        fs.onWrite = [&, at, cut](int, std::size_t count) -> long {
            if (count != kBlock || ++data != at) return FaultFileSystem::kPass;
            if (cut == Cut::WriteError) {
                gone = deviceGone;
                return -EIO;
            }
            stop = true;
            return FaultFileSystem::kPass;
        };
        fs.onDataSync = [&](int) -> long { return gone ? -EIO : FaultFileSystem::kPass; };
        fs.onSyncRange = [&](int, unsigned) -> long {
            return gone ? -EIO : FaultFileSystem::kPass;
        };
        Run();
        fs.onWrite = nullptr;
        fs.onDataSync = nullptr;
        fs.onSyncRange = nullptr;
        stop = false;
    }

    // A run to its end: the bytes of the copy's data it wrote.
    std::int64_t RunToEnd(RunOutcome* outcome) {
        std::int64_t written = 0;
        fs.onWrite = [&](int, std::size_t count) -> long {
            if (count == kBlock || count == kSize % kBlock) written += count;
            return FaultFileSystem::kPass;
        };
        *outcome = Run();
        fs.onWrite = nullptr;
        return written;
    }

    std::string Partial() const { return PartialCopyName("big"); }
    std::string RecordFile() const { return PartialRecordName(Partial()); }

    // What a cut-off run leaves: the partial copy, and its record file without attributes.
    void ExpectLeftBehind() {
        if (Attributes()) {
            EXPECT_THAT(ListDirectory(dst), ElementsAre(Partial()));
            EXPECT_GT(getxattr((dst + Partial()).c_str(), kRecordAttribute, nullptr, 0), 0);
        } else {
            EXPECT_THAT(ListDirectory(dst), UnorderedElementsAre(Partial(), RecordFile()));
        }
    }

    void ExpectFinished(RunOutcome outcome) {
        EXPECT_EQ(outcome, RunOutcome::Completed);
        EXPECT_THAT(ListDirectory(dst), ElementsAre("big"));
        EXPECT_TRUE(ReadFile(dst + "big") == ReadFile(src + "big"));
        EXPECT_LT(getxattr((dst + "big").c_str(), kRecordAttribute, nullptr, 0), 0);
    }

    // Flips one byte of the partial copy.
    void FlipPartialByte(std::int64_t offset) {
        const int fd = open((dst + Partial()).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        char byte = 0;
        ASSERT_EQ(pread(fd, &byte, 1, offset), 1);
        byte = static_cast<char>(byte ^ 0x20);
        ASSERT_EQ(pwrite(fd, &byte, 1, offset), 1);
        close(fd);
    }

    std::string src, dst, content;
};

INSTANTIATE_TEST_SUITE_P(Records, ResumeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Attribute" : "File"; });

TEST_P(ResumeTest, ACutOffCopyIsContinuedAfterItsLastRecordedPart) {
    const struct {
        const char* name;
        int cutAt;  // the data write the run is cut off at
        Cut cut;
        int keptParts;  // the parts the next run keeps
        // How often parts are recorded, and how far the run's clock goes at each read.
        std::uint32_t everyMs = 0;
        std::uint32_t clockStep = 0;
        bool deviceGone = false;  // the write error takes the device away: no flush after it
    } cases[] = {
        {"closing at a part boundary", 3 * kBlocksPerPart, Cut::Closing, 3},
        {"closing mid-part", 5 * kBlocksPerPart + 2, Cut::Closing, 5},
        {"a write error mid-part", 7 * kBlocksPerPart + 3, Cut::WriteError, 7},
        {"a write error in the first part", 2, Cut::WriteError, 0},
        {"the device gone mid-part", 5 * kBlocksPerPart + 2, Cut::WriteError, 5, 0, 0, true},
        // A fast device, a part long before the interval is over: the first part is recorded
        // at once, the next ones at the interval, or where the run ends while it may flush.
        {"a fast device gone mid-part", 5 * kBlocksPerPart + 2, Cut::WriteError, 1, 250, 0, true},
        {"a fast device closing mid-part", 5 * kBlocksPerPart + 2, Cut::Closing, 5, 250, 0},
        // A slow device, each part longer than the interval: each recorded as it is finished.
        {"a slow device gone mid-part", 5 * kBlocksPerPart + 2, Cut::WriteError, 5, 250, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.resumeRecordEveryMs = c.everyMs;
        clock.step = c.clockStep;
        RunCutAt(c.cutAt, c.cut, c.deviceGone);
        options.resumeRecordEveryMs = 0;
        clock.step = 0;
        if (c.keptParts > 0) {
            ExpectLeftBehind();
        } else {
            // Nothing recorded: nothing worth keeping.
            EXPECT_TRUE(ListDirectory(dst).empty());
        }
        view.skipLog.clear();
        view.currentPercents.clear();
        view.allPercents.clear();
        RunOutcome outcome;
        EXPECT_EQ(RunToEnd(&outcome), std::int64_t(kSize) - c.keptParts * kPart);
        ExpectFinished(outcome);
        if (c.keptParts > 0) {
            EXPECT_THAT(view.skipLog, ::testing::Contains(::testing::StartsWith("Resuming at ")));
        }
        // The bars count what is left to write: they begin near 0, not where the copy resumed.
        for (const std::vector<int>* bar : {&view.currentPercents, &view.allPercents}) {
            const auto moved = std::find_if(bar->begin(), bar->end(), [](int p) { return p > 0; });
            ASSERT_NE(moved, bar->end());
            EXPECT_LE(*moved, 10) << "a bar began at " << *moved << "%";
            EXPECT_EQ(bar->back(), 100);
            // And they go there step by step: the run's total is what is left too.
            for (std::size_t i = 1; i < bar->size(); ++i) {
                EXPECT_LE((*bar)[i] - (*bar)[i - 1], 10) << "a bar jumped to " << (*bar)[i] << "%";
            }
        }
        ASSERT_EQ(unlink((dst + "big").c_str()), 0);
    }
}

TEST_P(ResumeTest, ASourceThatChangedOrIsAnotherFileStartsOver) {
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"written to in place",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(pwrite(fd, "x", 1, 5), 1);
             close(fd);
         }},
        // The same bytes under the same name, but another file than the record names.
        {"replaced by a file of the same bytes",
         [](const std::string& path) {
             const std::string bytes = ReadFile(path);
             ASSERT_EQ(unlink(path.c_str()), 0);
             WriteFile(path, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunCutAt(4 * kBlocksPerPart + 1, Cut::Closing);
        ExpectLeftBehind();
        c.change(src + "big");
        RunOutcome outcome;
        EXPECT_EQ(RunToEnd(&outcome), std::int64_t(kSize));
        ExpectFinished(outcome);
        ASSERT_EQ(unlink((dst + "big").c_str()), 0);
    }
}

TEST_P(ResumeTest, APartialCopyThatDiffersFromItsRecordIsContinuedOnlyBeforeTheDifference) {
    const struct {
        const char* name;
        std::int64_t flipAt;  // the byte of the partial copy flipped between the runs
        int keptParts;
    } cases[] = {
        {"in the first part: from the start", 100, 0},
        {"in the third part: after the first two", 2 * kPart + 7, 2},
        {"in the last recorded part", 5 * kPart + kPart - 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunCutAt(6 * kBlocksPerPart + 2, Cut::Closing);
        FlipPartialByte(c.flipAt);
        RunOutcome outcome;
        EXPECT_EQ(RunToEnd(&outcome), std::int64_t(kSize) - c.keptParts * kPart);
        ExpectFinished(outcome);
        ASSERT_EQ(unlink((dst + "big").c_str()), 0);
    }
}

TEST_P(ResumeTest, AVerifiedContinuedCopyIsReadBackWhole) {
    options.verify = true;
    RunCutAt(5 * kBlocksPerPart + 1, Cut::Closing);
    FlipPartialByte(3 * kPart + 1);
    RunOutcome outcome;
    EXPECT_EQ(RunToEnd(&outcome), std::int64_t(kSize) - 3 * kPart);
    ExpectFinished(outcome);
}

TEST_P(ResumeTest, ARecordThatNamesAnotherSourceIsNotUsed) {
    // The partial copy of another file, put under this destination's partial name.
    WriteFile(src + "other", PatternContent(kSize, 7));
    const std::string elsewhere = Folder("elsewhere");
    AddJob("other", src, elsewhere);
    RunCutAt(3 * kBlocksPerPart + 1, Cut::Closing);
    const std::string otherPartial = PartialCopyName("other");
    ASSERT_EQ(rename((elsewhere + otherPartial).c_str(), (dst + Partial()).c_str()), 0);
    if (!Attributes()) {
        ASSERT_EQ(rename((elsewhere + PartialRecordName(otherPartial)).c_str(),
                         (dst + RecordFile()).c_str()),
                  0);
    }
    list.Clear();
    AddJob("big", src, dst);
    RunOutcome outcome;
    EXPECT_EQ(RunToEnd(&outcome), std::int64_t(kSize));
    ExpectFinished(outcome);
}

TEST_P(ResumeTest, ThePartialCopyGoesWhenItsRowLeavesTheListAndWhenItsRecordIsStale) {
    const struct {
        const char* name;
        std::function<void(ResumeTest&)> act;
        bool kept;
    } cases[] = {
        {"a later run's clean-up of a recent record",
         [](ResumeTest& t) {
             const int fd = t.fs.OpenFolder(t.dst);
             RemoveStaleTemporaryCopies(t.fs, fd, std::time(nullptr) + 60);
             t.fs.Close(fd);
         },
         true},
        {"the clean-up a week later",
         [](ResumeTest& t) {
             const int fd = t.fs.OpenFolder(t.dst);
             RemoveStaleTemporaryCopies(t.fs, fd, std::time(nullptr) + kPartialCopyLifetime + 1);
             t.fs.Close(fd);
         },
         false},
        {"the clean-up once the source is gone",
         [](ResumeTest& t) {
             const std::string bytes = ReadFile(t.src + "big");
             ASSERT_EQ(unlink((t.src + "big").c_str()), 0);
             const int fd = t.fs.OpenFolder(t.dst);
             RemoveStaleTemporaryCopies(t.fs, fd, std::time(nullptr) + 60);
             t.fs.Close(fd);
             WriteFile(t.src + "big", bytes);
         },
         false},
        {"its row removed from the list",
         [](ResumeTest& t) { RemovePartialCopies(t.fs, t.list, {0}); }, false},
        {"another row removed", [](ResumeTest& t) { RemovePartialCopies(t.fs, t.list, {1}); },
         true},
    };
    WriteFile(src + "small", "small");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.Clear();
        AddJob("big", src, dst);
        AddJob("small", src, Folder("dst2"));
        RunCutAt(2 * kBlocksPerPart + 1, Cut::Closing);
        ExpectLeftBehind();
        c.act(*this);
        if (c.kept) {
            ExpectLeftBehind();
        } else {
            EXPECT_TRUE(ListDirectory(dst).empty());
        }
        // A fresh start for the next case.
        for (const std::string& name : ListDirectory(dst)) unlink((dst + name).c_str());
    }
}

TEST_P(ResumeTest, APartialCopyALiveRunHoldsIsLeftAlone) {
    RunCutAt(2 * kBlocksPerPart + 1, Cut::Closing);
    const int holder = open((dst + Partial()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    RemovePartialCopies(fs, list, {0});
    const int fd = fs.OpenFolder(dst);
    RemoveStaleTemporaryCopies(fs, fd, std::time(nullptr) + kPartialCopyLifetime + 1);
    fs.Close(fd);
    ExpectLeftBehind();
    // This run copies under a name of its own meanwhile.
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(ReadFile(dst + "big") == content);
    close(holder);
}

TEST_P(ResumeTest, WithoutResumingNothingIsLeftAndSmallFilesHaveNoPartialCopy) {
    const struct {
        const char* name;
        bool resume;
        std::int64_t threshold;
    } cases[] = {
        {"resuming off", false, kPart},
        {"a file below the size", true, std::int64_t(kSize) + 1},
    };
    // Blocks by read and write, so that the cut comes as it would for a partial copy.
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.resume = c.resume;
        options.resumeThreshold = c.threshold;
        RunCutAt(5 * kBlocksPerPart + 1, Cut::Closing);
        EXPECT_TRUE(ListDirectory(dst).empty());
    }
}

TEST_P(ResumeTest, AJobDoneWithoutItsPartialCopyTakesItAway) {
    const struct {
        const char* name;
        std::function<void(ResumeTest&)> arrange;
    } cases[] = {
        {"an identical destination",
         [](ResumeTest& t) {
             t.options.skipIdentical = true;
             WriteFile(t.dst + "big", t.content);
             struct stat st;
             ASSERT_EQ(stat((t.src + "big").c_str(), &st), 0);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (t.dst + "big").c_str(), times, 0), 0);
         }},
        {"a copy made with resuming turned off", [](ResumeTest& t) { t.options.resume = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options = RunOptions{};
        SetUp();
        RunCutAt(3 * kBlocksPerPart + 1, Cut::Closing);
        ExpectLeftBehind();
        c.arrange(*this);
        EXPECT_EQ(Run(), RunOutcome::Completed);
        EXPECT_THAT(ListDirectory(dst), ElementsAre("big"));
        for (const std::string& name : ListDirectory(dst)) unlink((dst + name).c_str());
        list.Clear();
    }
}

TEST_P(ResumeTest, CopiesCarriedOutAtOnceAreContinuedToo) {
    options.jobs = 2;
    const std::string dst2 = Folder("dst2");
    WriteFile(src + "big2", PatternContent(kSize, 9));
    AddJob("big", src, dst);
    AddJob("big2", src, dst2);
    // Twenty blocks between the two: one of them has at least two parts on the device.
    RunCutAt(20, Cut::Closing);
    RunOutcome outcome;
    const std::int64_t written = RunToEnd(&outcome);
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_LE(written, 2 * std::int64_t(kSize) - 2 * kPart);
    EXPECT_THAT(view.skipLog, ::testing::Contains(::testing::StartsWith("Resuming at ")));
    EXPECT_THAT(ListDirectory(dst), ElementsAre("big"));
    EXPECT_THAT(ListDirectory(dst2), ElementsAre("big2"));
    EXPECT_TRUE(ReadFile(dst + "big") == content);
    EXPECT_TRUE(ReadFile(dst2 + "big2") == ReadFile(src + "big2"));
}

TEST_P(ResumeTest, ARecordTooLargeForAnAttributeMovesToItsFile) {
    // Tiny parts: hundreds of hashes, more than an ext4 attribute holds (one block).
    options.bufferSizeIndex = 0;  // 1 kB
    options.resumeThreshold = 1024;
    options.resumePartSize = 1024;
    WriteFile(src + "big", content.substr(0, 400 << 10));
    list.Clear();
    AddJob("big", src, dst);
    int data = 0;
    fs.onWrite = [&](int, std::size_t count) -> long {
        if (count == 1024 && ++data == 300) stop = true;
        return FaultFileSystem::kPass;
    };
    Run();
    fs.onWrite = nullptr;
    stop = false;
    // Where the attribute took it all, the file was never needed; either way one place counts.
    const bool inFile = ListDirectory(dst).size() == 2;
    EXPECT_THAT(ListDirectory(dst), ::testing::Contains(Partial()));
    if (inFile) {
        EXPECT_THAT(ListDirectory(dst), ::testing::Contains(RecordFile()));
        EXPECT_LT(getxattr((dst + Partial()).c_str(), kRecordAttribute, nullptr, 0), 0);
    }
    std::int64_t written = 0;
    fs.onWrite = [&](int, std::size_t count) -> long {
        if (count == 1024) written += 1024;
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(written, std::int64_t{100} << 10);
    EXPECT_THAT(ListDirectory(dst), ElementsAre("big"));
    EXPECT_TRUE(ReadFile(dst + "big") == ReadFile(src + "big"));
}

TEST_P(ResumeTest, ASkipKeepsThePartialCopyOnlyWhereItHoldsTheSourcesBytes) {
    const struct {
        const char* name;
        std::function<void(ResumeTest&)> arrange;
        bool kept;
    } cases[] = {
        {"a write error",
         [](ResumeTest& t) {
             int data = 0;
             t.fs.onWrite = [&t, data](int, std::size_t count) mutable -> long {
                 return count == kBlock && ++data == 3 * kBlocksPerPart + 2
                            ? -EIO
                            : FaultFileSystem::kPass;
             };
         },
         true},
        // Written to in place while it was copied: the record names what the source no longer is.
        {"a source changed during its copy",
         [](ResumeTest& t) {
             int data = 0;
             t.fs.onWrite = [&t, data](int, std::size_t count) mutable -> long {
                 if (count == kBlock && ++data == 3 * kBlocksPerPart + 2) {
                     const int fd = open((t.src + "big").c_str(), O_WRONLY | O_CLOEXEC);
                     EXPECT_EQ(pwrite(fd, "x", 1, 0), 1);
                     close(fd);
                 }
                 return FaultFileSystem::kPass;
             };
         },
         false},
        {"a verified copy that differs",
         [](ResumeTest& t) {
             t.options.verify = true;
             t.fs.flipWrite = [written = 0](int) mutable { return ++written == 7; };
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options = RunOptions{};
        fs.flipWrite = nullptr;
        SetUp();
        list.Clear();
        AddJob("big", src, dst);
        c.arrange(*this);
        EXPECT_EQ(Run(), RunOutcome::Skipped);
        fs.onWrite = nullptr;
        if (c.kept) {
            ExpectLeftBehind();
        } else {
            EXPECT_TRUE(ListDirectory(dst).empty());
        }
        for (const std::string& name : ListDirectory(dst)) unlink((dst + name).c_str());
    }
}

TEST(ResumeRecordTest, ARecordReadsBackAsWrittenAndNothingElseReadsAsOne) {
    ResumeRecord record;
    record.written = 1700000000;
    record.source = {
        66306, 1234567, std::int64_t{5} << 30, {1700000001, 123456789}, {1700000002, 5}};
    record.sourcePath = "/home/user/a 100%\nnew line.iso";
    record.destinationName = "a.iso";
    record.partSize = kPart;
    record.parts = {0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    const std::string text = FormatRecord(record);
    ResumeRecord back;
    ASSERT_TRUE(ParseRecord(text, &back));
    EXPECT_EQ(FormatRecord(back), text);
    EXPECT_EQ(back.sourcePath, record.sourcePath);
    EXPECT_TRUE(back.source == record.source);

    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"cut off", text.substr(0, text.size() - 5)},
        {"a part missing", text.substr(0, text.rfind("fedcba"))},
        {"another header", "x" + text},
        {"more parts than the source has",
         [&] {
             ResumeRecord big = record;
             big.source.size = kPart;
             return FormatRecord(big);
         }()},
        {"empty", ""},
    };
    for (const auto& c : broken) EXPECT_FALSE(ParseRecord(c.text, &back)) << c.name;
}

TEST(ResumeRecordTest, PartialCopyNamesAreOursAndFitFatNames) {
    const std::string name = PartialCopyName(std::string(255, 'x'));
    EXPECT_TRUE(IsPartialCopyName(name));
    EXPECT_EQ(name.size(), 34u);
    EXPECT_EQ(name.find_first_of("\"*:<>?\\|/ "), std::string::npos);
    EXPECT_NE(PartialCopyName("a"), PartialCopyName("b"));
    EXPECT_EQ(PartialCopyOfRecord(PartialRecordName(name)), name);
    EXPECT_EQ(PartialCopyOfRecord(PartialRecordName(name) + ".new"), name);
    EXPECT_FALSE(IsTemporaryCopyName(name));
    EXPECT_FALSE(IsPartialCopyName(".sorvalen-0123456789.part"));
    EXPECT_EQ(PartialCopyOfRecord("notes.record"), "");
}

}  // namespace
}  // namespace sorvalen::test
