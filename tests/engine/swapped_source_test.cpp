// A source name that holds another file, or a FIFO, by the time the job opens it: the job is given
// up without a byte of it in the destination, a FIFO is never read (a writer's data stays in it),
// and the pair of file systems keeps its kernel copy for the next file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

const auto kPass = FaultFileSystem::kPass;

struct SwapCase {
    const char* name;
    bool fifo;        // a FIFO is put under the name, else another regular file
    bool plainReads;  // the kernel copy is refused: blocks go through read and write
    SkipReason reason;
    std::string detail;
};

void PrintTo(const SwapCase& c, std::ostream* out) {
    *out << c.name;
}

class SwappedSource : public EngineFixture, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedSource, IsSkippedAndNothingOfItIsReadOrWritten) {
    const SwapCase& c = GetParam();
    const auto src = Folder("src"), dst = Folder("dst");
    WriteFile(src + "e", PatternContent(5000, 3));
    WriteFile(src + "f", PatternContent(9000, 1));
    WriteFile(src + "g", PatternContent(7000, 2));
    WriteFile(src + "other", "another, shorter file");
    int writer = -1;
    bool swapped = false;
    // Between the look at the name and its open, another program puts something else there.
    fs.onOpenRead = [&](const std::string& path) -> long {
        if (path != src + "f" || swapped) return kPass;
        swapped = true;
        if (c.fifo) {
            std::remove(path.c_str());
            EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
            writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            EXPECT_EQ(::write(writer, "queued", 6), 6);
        } else {
            EXPECT_EQ(std::rename((src + "other").c_str(), path.c_str()), 0);
        }
        return kPass;
    };
    if (c.plainReads) fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    // e first: the pair has learnt how its blocks are moved when f comes.
    AddJob("e", src, dst);
    AddJob("f", src, dst);
    AddJob("g", src, dst);

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    ASSERT_TRUE(swapped);
    ASSERT_EQ(view.skipLog.size(), 1u);
    EXPECT_EQ(view.skipLog[0], SkipLine(regional.swedish, src + "f", c.reason));
    EXPECT_EQ(view.skipDetails[0], c.detail);
    // Nothing under the name, no temporary copy left; the next file is copied as usual.
    EXPECT_EQ(ListDirectory(dst), (std::vector<std::string>{"e", "g"}));
    EXPECT_EQ(ReadFile(dst + "g"), PatternContent(7000, 2));
    if (!c.plainReads) {
        // The refusal of the FIFO was not held against the pair: g went through the kernel too.
        EXPECT_GE(fs.copyRanges, 3);
    }
    if (writer >= 0) {
        char back[16] = {};
        EXPECT_EQ(::read(writer, back, sizeof back), 6);
        EXPECT_EQ(std::string(back), "queued");
        ::close(writer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedSource,
    ::testing::Values(
        // The kernel copy reads the other file: the end of the copy finds it is not the one.
        SwapCase{"AnotherFile", false, false, SkipReason::SourceModified,
                 "fstat: the source changed during its copy"},
        SwapCase{"AnotherFileReadAndWritten", false, true, SkipReason::SourceNotReadable,
                 "open: the file was replaced"},
        SwapCase{"Fifo", true, false, SkipReason::SourceNotReadable, "open: not a regular file"},
        SwapCase{"FifoReadAndWritten", true, true, SkipReason::SourceNotReadable,
                 "open: not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
