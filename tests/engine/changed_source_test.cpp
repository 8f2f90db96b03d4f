// A source written to while its copy is made is never passed off as copied: whatever the change
// (its size, or only its bytes and times), the job is skipped, the destination stays as it was,
// and a move keeps its source.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

struct ChangeCase {
    const char* name;
    bool move;
    bool otherDrive;
    // What another program does to the source after the first block was read.
    std::function<void(const std::string& source)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

void Rewrite(const std::string& source) {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, "NEW!", 4, 0), 4);
    ::close(fd);
}

void Append(const std::string& source) {
    const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
}

class ChangedSource : public EngineFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedSource, IsSkippedWithReason12AndNothingIsReplaced) {
    const ChangeCase& c = GetParam();
    TempDir shm("/dev/shm");
    const auto src = Folder("src");
    const std::string dst = c.otherDrive ? shm / "dst/" : Folder("dst");
    MakeDirs(dst);
    if (c.otherDrive) drives.drives[shm / ""] = "/dev/shm";
    const std::string content = PatternContent(64 << 10, 5);
    WriteFile(src + "f.bin", content);
    WriteFile(dst + "f.bin", "the older copy");
    options.bufferSizeIndex = 2;                                       // 4 kB: many blocks
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };  // read and write
    fs.onRead = [&](int call, std::size_t) -> long {
        if (call == 2) c.change(src + "f.bin");
        return FaultFileSystem::kPass;
    };
    AddJob("f.bin", src, dst, c.move);

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(view.skipLog,
                ::testing::ElementsAre(SkipLine(false, src + "f.bin", SkipReason::SourceModified)));
    EXPECT_EQ(ReadFile(dst + "f.bin"), "the older copy");
    EXPECT_TRUE(PathExists(src + "f.bin"));
    EXPECT_EQ(ListDirectory(dst), std::vector<std::string>{"f.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedSource,
    ::testing::Values(ChangeCase{"RewrittenInPlace", false, false, Rewrite},
                      ChangeCase{"RewrittenInPlaceDuringAMoveByCopying", true, true, Rewrite},
                      ChangeCase{"Appended", false, false, Append},
                      ChangeCase{"TouchedOnly", false, false,
                                 [](const std::string& source) {
                                     SetFileTimes(source, 1, 0, 1000000000, 5);
                                 }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
