// A skip keeps the failed call and its errno beside the reason, whose text stays as designed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// Makes one step fail in each case and checks what the skip reports: the reason's fixed line in
// the log, and beside it a detail naming the call and what went wrong. The one test body writes a
// source file, lets the case's arrange add the job and set up the failure, and runs the list.
// Failures come from hooks on the fixture's file system that return a negative errno, or from real
// changes to the files. The table at the end supplies the cases.
struct CauseCase {
    // Ends the test's name, so GoogleTest wants it unique and made of letters, digits or
    // underscores.
    const char* name;
    SkipReason reason;
    // Must add the job itself, as the case decides between copy and move. File names are appended
    // directly to both paths.
    std::function<void(EngineFixture&, const std::string& src, const std::string& dst)> arrange;
    std::string detail;
};

// WithParamInterface adds GetParam() to a fixture that already derives from testing::Test.
class SkipCauses : public EngineFixture, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(SkipCauses, TheSkipLineKeepsItsTextAndTheDetailNamesTheCall) {
    const CauseCase& c = GetParam();
    const auto src = Folder("src"), dst = Folder("usb");
    // Puts the destination on another drive than the source, so a move has to copy, flush and
    // delete instead of renaming.
    drives.drives[dst] = "/mnt/usb";
    WriteFile(src + "a", PatternContent(5000));
    c.arrange(*this, src, dst);
    Run();
    // ASSERT, since the next lines read entry 0. skipDetails runs parallel to skipLog.
    ASSERT_EQ(view.skipLog.size(), 1u);
    EXPECT_EQ(view.skipLog[0], SkipLine(regional.swedish, src + "a", c.reason));
    EXPECT_EQ(view.skipDetails[0], c.detail);
}

// At namespace scope, so the lambdas below can use it without a capture. Returned from a hook, it
// lets the real call go ahead.
const auto kPass = FaultFileSystem::kPass;

INSTANTIATE_TEST_SUITE_P(
    Calls, SkipCauses,
    ::testing::Values(
        CauseCase{"SourceMissing", SkipReason::SourceFileMissing,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst);
                      std::remove((src + "a").c_str());
                  },
                  "lstat: No such file or directory"},
        CauseCase{"OpenRefused", SkipReason::SourceNotReadable,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst);
                      f.fs.onOpenRead = [src](const std::string& path) -> long {
                          // Only the source is refused; other files open normally.
                          return path == src + "a" ? -EACCES : kPass;
                      };
                  },
                  "open: Permission denied"},
        CauseCase{"DiskFull", SkipReason::ReadWriteError,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst);
                      // Refusing the kernel copy sends the data through write, where the next hook
                      // can fail it.
                      f.fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
                      f.fs.onWrite = [](int, std::size_t) -> long { return -ENOSPC; };
                  },
                  "write: No space left on device"},
        CauseCase{"FlushFailed", SkipReason::ReadWriteError,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst, /*move=*/true);
                      f.fs.onSyncFileSystem = [](int) -> long { return -EIO; };
                  },
                  "syncfs: Input/output error"},
        CauseCase{"WritebackFailed", SkipReason::ReadWriteError,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      // Big enough for the copy to start writing itself back.
                      WriteFile(src + "a", PatternContent(40 << 20));
                      f.AddJob("a", src, dst);
                      f.fs.onSyncRange = [](int, unsigned) -> long { return -EIO; };
                  },
                  "sync_file_range: Input/output error"},
        CauseCase{"DeletionRefused", SkipReason::SourceNotDeleted,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst, /*move=*/true);
                      f.fs.onUnlink = [src](const std::string& path) -> long {
                          return path == src + "a" ? -EBUSY : kPass;
                      };
                  },
                  "unlink: Device or resource busy"},
        CauseCase{"SourceChangedBeforeItsDeletion", SkipReason::SourceNotDeleted,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst, /*move=*/true);
                      f.fs.onSyncFileSystem = [src](int) -> long {
                          // Runs during the flush, when the data is copied and the source not yet
                          // deleted. chmod leaves the content alone and touches only the mode and
                          // change time, which is enough for the source to be kept.
                          chmod((src + "a").c_str(), 0600);
                          return kPass;
                      };
                  },
                  "lstat: the source is no longer the file that was copied"},
        CauseCase{"NoRoomForTheName", SkipReason::DestinationNotReplaceable,
                  [](EngineFixture& f, const std::string& src, const std::string& dst) {
                      f.AddJob("a", src, dst);
                      WriteFile(dst + "a", "old");
                      // The finished copy takes the destination's name by a rename, so the failure
                      // comes at that last step.
                      f.fs.onRename = [](const std::string&, const std::string&) -> long {
                          return -EROFS;
                      };
                  },
                  "rename: Read-only file system"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen::test
