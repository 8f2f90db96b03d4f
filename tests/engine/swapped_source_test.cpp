// A source name that holds another file, or a FIFO, by the time the job opens it: the job is given
// up without a byte of it in the destination, a FIFO is never read (a writer's data stays in it),
// and the pair of file systems keeps its kernel copy for the next file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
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

// Who may change the source folder's names.
enum class SourceFolder {
    Own,        // only the user: the user's own FIFO is opened without blocking, left unread
    Shared,     // every user too (a sticky 01777 folder, as /tmp)
    OthersOwn,  // owned by another user (uid 65534), no write for anyone else: as root only
};

struct SwapCase {
    const char* name;
    bool fifo;        // a FIFO is put under the name, else another regular file
    bool plainReads;  // the kernel copy is refused: blocks go through read and write
    // Where others may change the source folder, a FIFO put there is never even opened.
    SourceFolder folder;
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
    if (c.folder == SourceFolder::OthersOwn && geteuid() != 0) {
        GTEST_SKIP() << "a folder of another user's needs root";
    }
    WriteFile(src + "e", PatternContent(5000, 3));
    WriteFile(src + "f", PatternContent(9000, 1));
    WriteFile(src + "g", PatternContent(7000, 2));
    WriteFile(src + "other", "another, shorter file");
    // Set before the run holds the folder: what it sees then is what it goes by.
    if (c.folder == SourceFolder::Shared) {
        ASSERT_EQ(chmod(src.c_str(), 01777), 0);
    } else if (c.folder == SourceFolder::OthersOwn) {
        ASSERT_EQ(chown(src.c_str(), 65534, 65534), 0);
    }
    int writer = -1;
    int watch = -1;  // the opens of the FIFO after the writer's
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
            watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            EXPECT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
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
        // g went through the kernel too: nothing of f was held against the pair. A FIFO is not
        // even opened, so the kernel never saw it.
        EXPECT_GE(fs.copyRanges, c.fifo ? 2 : 3);
    }
    if (watch >= 0) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        // Held by its name, checked and let go: where others may write, the FIFO is never opened
        // (in a folder of the user's own, the user's own FIFO is opened without blocking and
        // left unread).
        EXPECT_EQ(got > 0, c.folder == SourceFolder::Own) << "opened or not as expected";
        ::close(watch);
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
        SwapCase{"AnotherFile", false, false, SourceFolder::Own, SkipReason::SourceModified,
                 "fstat: the source changed during its copy"},
        SwapCase{"AnotherFileReadAndWritten", false, true, SourceFolder::Own,
                 SkipReason::SourceNotReadable, "open: the file was replaced"},
        SwapCase{"Fifo", true, false, SourceFolder::Own, SkipReason::SourceNotReadable,
                 "open: not a regular file"},
        SwapCase{"FifoReadAndWritten", true, true, SourceFolder::Own, SkipReason::SourceNotReadable,
                 "open: not a regular file"},
        SwapCase{"FifoInASharedFolder", true, false, SourceFolder::Shared,
                 SkipReason::SourceNotReadable, "open: not a regular file"},
        SwapCase{"FifoInAFolderOfAnotherUser", true, false, SourceFolder::OthersOwn,
                 SkipReason::SourceNotReadable, "open: not a regular file"},
        SwapCase{"AnotherFileInASharedFolder", false, false, SourceFolder::Shared,
                 SkipReason::SourceModified, "fstat: the source changed during its copy"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
