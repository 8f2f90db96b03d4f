#include "platform/sparse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvalen {
namespace {

// The real calls.
PosixFileSystem fs;

using test::TempDir;

constexpr std::int64_t kMiB = 1024 * 1024;

// The stat of path.
FileStat StatOf(const std::string& path) {
    FileStat st;
    EXPECT_EQ(PosixFileSystem().Stat(path, &st), 0) << path;
    return st;
}

// Writes pattern data at each [start, end) of a file of the given size (the rest is holes).
void MakeFile(const std::string& path, std::int64_t size, const std::vector<Segment>& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const Segment& segment : data) {
        const std::string bytes =
            test::PatternContent(static_cast<std::size_t>(segment.dataEnd - segment.dataStart),
                                 static_cast<unsigned>(segment.dataStart / kMiB));
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), segment.dataStart),
                  static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// How a copy moves one block from the current offsets of both descriptors.
enum class Method { ReadWrite, KernelCopy };

// The engine's copy loop in small: at most `buffer` bytes per step, the holes skipped but
// counted as done. Returns the bytes counted for the progress bars, or -1 on an error.
std::int64_t CopyLikeTheEngine(int in, int out, const FileStat& st, std::size_t buffer,
                               Method method) {
    std::vector<char> block(buffer);
    const std::int64_t size = st.size;
    const bool sparse = WorthLookingForHoles(st);
    Segment segment{0, sparse ? 0 : size};
    std::int64_t offset = 0;
    std::int64_t done = 0;
    while (offset < size) {
        if (sparse && offset >= segment.dataEnd) {
            if (NextDataSegment(fs, in, offset, size, &segment) != 0) return -1;
            if (::lseek(out, segment.dataStart, SEEK_SET) != segment.dataStart) return -1;
            done += segment.dataStart - offset;
            offset = segment.dataStart;
            continue;
        }
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(buffer, segment.dataEnd - offset));
        ssize_t moved;
        if (method == Method::KernelCopy) {
            moved = ::copy_file_range(in, nullptr, out, nullptr, count, 0);
        } else {
            moved = ::read(in, block.data(), count);
            if (moved > 0 && ::write(out, block.data(), moved) != moved) return -1;
        }
        if (moved <= 0) return -1;
        offset += moved;
        done += moved;
    }
    if (sparse && FinishSparseCopy(fs, out, size) != 0) return -1;
    return done;
}

// True when both files hold the same bytes (compared a block at a time: they are large).
bool SameContent(const std::string& a, const std::string& b) {
    const int fdA = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fdB = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> blockA(kMiB), blockB(kMiB);
    bool same = fdA >= 0 && fdB >= 0;
    while (same) {
        const ssize_t gotA = ::read(fdA, blockA.data(), blockA.size());
        const ssize_t gotB = ::read(fdB, blockB.data(), blockB.size());
        same = gotA == gotB && gotA >= 0 &&
               std::equal(blockA.begin(), blockA.begin() + gotA, blockB.begin());
        if (gotA <= 0) break;
    }
    ::close(fdA);
    ::close(fdB);
    return same;
}

// Every data segment of path from the start.
std::vector<std::pair<std::int64_t, std::int64_t>> SegmentsOf(const std::string& path) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::int64_t size = StatOf(path).size;
    Segment segment;
    for (std::int64_t offset = 0; offset < size; offset = segment.dataEnd) {
        if (NextDataSegment(fs, fd, offset, size, &segment) != 0 || segment.dataStart == size)
            break;
        found.emplace_back(segment.dataStart, segment.dataEnd);
        // The descriptor is left at the segment, ready for a read.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), segment.dataStart);
    }
    ::close(fd);
    return found;
}

struct Shape {
    const char* name;
    std::int64_t size;
    std::vector<Segment> data;
    bool worthLooking;
};

// 1 MiB of data in a 64 MiB file: holes at the start, in the middle and at the end.
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"sparse",
         64 * kMiB,
         {{8 * kMiB, 8 * kMiB + kMiB / 2}, {40 * kMiB, 40 * kMiB + kMiB / 2}},
         true},
        {"no holes", 3 * kMiB + 123, {{0, 3 * kMiB + 123}}, false},
        {"empty", 0, {}, false},
        {"all hole", 16 * kMiB, {}, true},
    };
    return shapes;
}

class SparseCopyOn : public ::testing::TestWithParam<const char*> {};

TEST_P(SparseCopyOn, EveryShapeCopiesExactlyAndNoLargerThanItsSource) {
    TempDir dir(GetParam());
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const std::string source = dir / "source";
        MakeFile(source, shape.size, shape.data);
        const FileStat st = StatOf(source);
        EXPECT_EQ(WorthLookingForHoles(st), shape.worthLooking);

        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        for (const Segment& segment : shape.data) {
            expected.emplace_back(segment.dataStart, segment.dataEnd);
        }
        EXPECT_EQ(SegmentsOf(source), expected);

        for (const Method method : {Method::ReadWrite, Method::KernelCopy}) {
            SCOPED_TRACE(method == Method::ReadWrite ? "read/write" : "copy_file_range");
            const std::string copy = dir / "copy";
            const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            // An odd buffer size: segments do not end on its steps.
            EXPECT_EQ(CopyLikeTheEngine(in, out, st, 100000, method), shape.size);
            ::close(in);
            ::fsync(out);
            ::close(out);
            const FileStat copied = StatOf(copy);
            EXPECT_EQ(copied.size, shape.size);
            // A copy laid out in more pieces than its source may take a block or two for its
            // extent tree (ext4 on a busy disk); a hole filled in takes megabytes.
            constexpr std::int64_t kExtentTreeBlocks = 64;  // 512-byte units: 32 KiB
            EXPECT_LE(copied.blocks, st.blocks + kExtentTreeBlocks) << "the copy filled holes in";
            EXPECT_TRUE(SameContent(copy, source)) << "content differs";
            ASSERT_EQ(::unlink(copy.c_str()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SparseCopyOn, ::testing::Values("/tmp", "/dev/shm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Disk" : "Tmpfs");
                         });

TEST(NextDataSegment, PastTheEndOrAfterTheLastDataThereIsNone) {
    TempDir dir;
    MakeFile(dir / "f", 10 * kMiB, {{kMiB, 2 * kMiB}});
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    Segment segment;
    EXPECT_EQ(NextDataSegment(fs, fd, 2 * kMiB, 10 * kMiB, &segment), 0);
    EXPECT_EQ(segment.dataStart, 10 * kMiB);
    EXPECT_EQ(segment.dataEnd, 10 * kMiB);
    EXPECT_EQ(NextDataSegment(fs, fd, 11 * kMiB, 10 * kMiB, &segment), 0);
    EXPECT_EQ(segment.dataStart, 10 * kMiB);
    // From inside the data: the rest of it.
    EXPECT_EQ(NextDataSegment(fs, fd, kMiB + 4096, 10 * kMiB, &segment), 0);
    EXPECT_EQ(segment.dataStart, kMiB + 4096);
    EXPECT_EQ(segment.dataEnd, 2 * kMiB);
    // A size measured smaller than the file (it grew since) bounds the segment.
    EXPECT_EQ(NextDataSegment(fs, fd, 0, kMiB + 10, &segment), 0);
    EXPECT_EQ(segment.dataStart, kMiB);
    EXPECT_EQ(segment.dataEnd, kMiB + 10);
    ::close(fd);
    EXPECT_EQ(NextDataSegment(fs, fd, 0, kMiB, &segment), -EBADF);
}

}  // namespace
}  // namespace sorvalen
