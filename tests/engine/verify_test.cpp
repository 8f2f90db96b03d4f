// Verified copies: the copy is read back from its device and takes its name only when it hashes
// as the source did; a run that hashes its copies tells each hash for the checksum file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/reasons.h"
#include "platform/content_hash.h"
#include "runview/checksum_file.h"
#include "support/engine_fixture.h"
#include "support/loop_mount.h"

namespace sorvalen::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Hash128 HashOf(const std::string& content) {
    ContentHash hash;
    hash.Update(content.data(), content.size());
    return hash.Digest();
}

class VerifyTest : public EngineFixture {};

TEST(ContentHashTest, MatchesXxh128sumAndHashesZerosAsAHoleReads) {
    // printf abc | xxh128sum
    EXPECT_EQ(HashHex(HashOf("abc")), "06b05ab6733a618578af5f94892f3950");
    const std::string zeros(200000, '\0');
    ContentHash holes;
    holes.Update("x", 1);
    holes.UpdateZeros(static_cast<std::int64_t>(zeros.size()));
    EXPECT_EQ(holes.Digest(), HashOf("x" + zeros));
}

TEST(ChecksumFileTest, LinesAreThoseOfXxh128sumWithItsEscapes) {
    const Hash128 abc = HashOf("abc");
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"/d/plain name.txt", "06b05ab6733a618578af5f94892f3950  /d/plain name.txt\n"},
        {"/d/back\\slash", "\\06b05ab6733a618578af5f94892f3950  /d/back\\\\slash\n"},
        {"/d/two\nlines", "\\06b05ab6733a618578af5f94892f3950  /d/two\\nlines\n"},
        {"/d/\u00e5r \\ 1\n2", "\\06b05ab6733a618578af5f94892f3950  /d/\u00e5r \\\\ 1\\n2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ChecksumLine(CopyHash{0, c.path, abc}), c.line);
    }
}

TEST(ChecksumFileTest, CopiesBeneathTheFilesFolderAreNamedRelativeToIt) {
    const Hash128 abc = HashOf("abc");
    const std::string h = "06b05ab6733a618578af5f94892f3950  ";
    const std::vector<CopyHash> hashes = {{0, "/m/out/a.txt", abc},
                                          {1, "/m/out/sub/b\\c", abc},
                                          {2, "/m/outside.txt", abc},
                                          {3, "/other/c.txt", abc}};
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"/m/out/sums.xxh",
         h + "a.txt\n\\" + h + "sub/b\\\\c\n" + h + "/m/outside.txt\n" + h + "/other/c.txt\n"},
        {"/m/sums.xxh",
         h + "out/a.txt\n\\" + h + "out/sub/b\\\\c\n" + h + "outside.txt\n" + h + "/other/c.txt\n"},
        // A folder named through ".." may not hold what its text begins: whole paths.
        {"/m/x/../sums.xxh", ChecksumText(hashes)},
        {"/elsewhere/sums.xxh", ChecksumText(hashes)},
    };
    for (const auto& c : cases) EXPECT_EQ(ChecksumTextFor(hashes, c.file), c.text) << c.file;
}

TEST_F(VerifyTest, AVerifiedCopyIsReadBackCountedOnTheBarsAndItsHashIsTold) {
    const auto src = Folder("src"), dst = Folder("dst");
    const std::string content = PatternContent(3 << 20);
    WriteFile(src + "a", content);
    WriteFile(src + "empty", "");
    AddJob("a", src, dst);
    AddJob("empty", src, dst);
    options.verify = true;
    options.bufferSizeIndex = 6;  // 64 kB: the read-back takes many blocks
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dst + "a"), content);
    EXPECT_EQ(ReadFile(dst + "empty"), "");
    EXPECT_THAT(view.events, Contains("status:Verifying..."));
    ASSERT_EQ(choreography.Hashes().size(), 2u);
    EXPECT_EQ(choreography.Hashes()[0].destinationPath, dst + "a");
    EXPECT_EQ(choreography.Hashes()[0].hash, HashOf(content));
    EXPECT_EQ(choreography.Hashes()[1].hash, HashOf(""));
    // The whole-list bar reached its end only with the read-back: twice the bytes.
    ASSERT_FALSE(view.allPercents.empty());
    EXPECT_EQ(view.allPercents.back(), 100);
}

// A block that reaches the device changed: the copy never takes the destination's name.
struct CorruptCase {
    const char* name;
    bool move;
    bool destinationExists;
    std::size_t size = 1 << 20;  // past 32 MiB, the first window is read back during the copy
};

class CorruptedWrite : public VerifyTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptedWrite, IsSkippedWithReasonSixteenAndLeavesEverythingAsItWas) {
    const CorruptCase& c = GetParam();
    // A move within one file system is a rename: the move goes to tmpfs, so it copies.
    TempDir shm("/dev/shm");
    const auto src = Folder("src");
    const std::string dst = c.move ? shm / "dst/" : Folder("dst");
    MakeDirs(dst);
    const std::string content = PatternContent(c.size, 5);
    WriteFile(src + "a", content);
    WriteFile(src + "b", "fine");
    if (c.destinationExists) WriteFile(dst + "a", "old");
    AddJob("a", src, dst, c.move);
    AddJob("b", src, dst, c.move);
    options.verify = true;
    fs.flipWrite = [](int call) { return call == 1; };  // the first block of a
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    ASSERT_EQ(view.skipLog.size(), 1u);
    EXPECT_EQ(view.skipLog[0], SkipLine(false, src + "a", SkipReason::ContentDiffers));
    EXPECT_EQ(ReadFile(src + "a"), content);  // a move keeps its source
    if (c.destinationExists) {
        EXPECT_EQ(ReadFile(dst + "a"), "old");
        EXPECT_THAT(ListDirectory(dst), ElementsAre("a", "b"));
    } else {
        EXPECT_THAT(ListDirectory(dst), ElementsAre("b"));  // no temporary copy left
    }
    EXPECT_EQ(ReadFile(dst + "b"), "fine");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).FileName(), "a");
    EXPECT_EQ(choreography.Hashes().size(), 1u);  // only the good copy is told
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedWrite,
                         ::testing::Values(CorruptCase{"NewCopy", false, false},
                                           CorruptCase{"OverAnExistingFile", false, true},
                                           CorruptCase{"Move", true, false},
                                           CorruptCase{"BigFile", false, false, 40 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, WithoutVerificationTheHashIsThatOfTheSourceAsRead) {
    const auto src = Folder("src"), dst = Folder("dst");
    const std::string content = PatternContent(300000, 2);
    WriteFile(src + "a", content);
    AddJob("a", src, dst);
    options.hashCopies = true;
    fs.flipWrite = [](int call) { return call == 1; };
    EXPECT_EQ(Run(), RunOutcome::Completed);  // nothing reads the copy back
    ASSERT_EQ(choreography.Hashes().size(), 1u);
    EXPECT_EQ(choreography.Hashes()[0].hash, HashOf(content));
    EXPECT_EQ(fs.copyRanges.load(), 0);  // the bytes passed through the hash
}

TEST_F(VerifyTest, ASparseSourceHashesItsHolesAsZerosAndStaysSparse) {
    const auto src = Folder("src"), dst = Folder("dst");
    const std::string head = PatternContent(1 << 20, 7);
    const int fd = ::open((src + "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(::ftruncate(fd, 32 << 20), 0);
    ::close(fd);
    AddJob("sparse", src, dst);
    options.verify = true;
    EXPECT_EQ(Run(), RunOutcome::Completed);
    ASSERT_EQ(choreography.Hashes().size(), 1u);
    EXPECT_EQ(choreography.Hashes()[0].hash,
              HashOf(head + std::string((32 << 20) - head.size(), 0)));
}

// Before its read-back a copy is written to its device: a failed writeback is a write error, the
// destination stays as it was; a file system without a range's writeback is flushed instead.
struct WritebackCase {
    const char* name;
    long answer;  // of every range writeback
    bool copied;
};

class WritebackBeforeReadBack : public VerifyTest,
                                public ::testing::WithParamInterface<WritebackCase> {};

TEST_P(WritebackBeforeReadBack, FailsAsAWriteOrFallsBackToAFlush) {
    const WritebackCase& c = GetParam();
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "a", "the copy");
    WriteFile(dst + "a", "old");
    AddJob("a", src, dst);
    options.verify = true;
    fs.onSyncRange = [&](int, unsigned) -> long { return c.answer; };
    EXPECT_EQ(Run(), c.copied ? RunOutcome::Completed : RunOutcome::Skipped);
    EXPECT_EQ(ReadFile(dst + "a"), c.copied ? "the copy" : "old");
    EXPECT_THAT(ListDirectory(dst), ElementsAre("a"));  // no temporary copy left
    if (!c.copied) {
        EXPECT_THAT(view.skipLog,
                    ElementsAre(SkipLine(false, src + "a", SkipReason::ReadWriteError)));
        EXPECT_THAT(view.skipDetails, ElementsAre("sync_file_range: Input/output error"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WritebackBeforeReadBack,
                         ::testing::Values(WritebackCase{"IoError", -EIO, false},
                                           WritebackCase{"NoRangeWriteback", -EINVAL, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, ACloneIsReadOnBothSides) {
    LoopMount mount("xfs");
    if (!mount.Unavailable().empty()) GTEST_SKIP() << mount.Unavailable();
    fs.onClone = nullptr;  // the real clone
    const std::string src = mount.Path() + "src/", dst = mount.Path() + "dst/";
    MakeDirs(src);
    MakeDirs(dst);
    const std::string content = PatternContent(4 << 20, 9);
    WriteFile(src + "a", content);
    AddJob("a", src, dst);
    options.verify = true;
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(fs.clones.load(), 1);
    ASSERT_EQ(choreography.Hashes().size(), 1u);
    EXPECT_EQ(choreography.Hashes()[0].hash, HashOf(content));
    EXPECT_EQ(ReadFile(dst + "a"), content);
}

}  // namespace
}  // namespace sorvalen::test
