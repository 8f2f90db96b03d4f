// Copies without a name (O_TMPFILE): made for new destinations where the file system can, linked
// into place when complete; a refusal is remembered and the named hidden copy takes over; a
// replaced destination always goes through a hidden name; a failure leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

class UnnamedCopyTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src_ = Folder("src");
        dst_ = Folder("dst");
        fs.unnamedCopies = true;
        // The folder's path: a copy without a name; a path in it: a hidden named copy.
        fs.onCreateExclusive = [this](const std::string& path) -> long {
            if (path == dst_) {
                ++unnamedTries_;
                return unnamedAnswer_;
            }
            if (path.rfind(dst_, 0) == 0) ++namedCopies_;
            return FaultFileSystem::kPass;
        };
    }

    void AddFiles(int count) {
        for (int i = 1; i <= count; ++i) {
            WriteFile(src_ + "f" + std::to_string(i), "file " + std::to_string(i));
            AddJob("f" + std::to_string(i), src_, dst_);
        }
    }

    std::string src_, dst_;
    long unnamedAnswer_ = FaultFileSystem::kPass;
    int unnamedTries_ = 0;
    int namedCopies_ = 0;
};

TEST_F(UnnamedCopyTest, NewDestinationsGetCopiesWithoutANameAndAReplacedOneAHiddenName) {
    AddFiles(3);
    WriteFile(dst_ + "f2", "the old f2");
    options.overwrite = true;
    options.conflictMode = ConflictMode::AlwaysReplace;

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(unnamedTries_, 2);
    EXPECT_EQ(namedCopies_, 1);  // only a name can replace f2
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ReadFile(dst_ + "f" + std::to_string(i)), "file " + std::to_string(i));
    }
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("f1", "f2", "f3"));
}

TEST_F(UnnamedCopyTest, AFileSystemThatRefusesIsAskedOnceAndGetsNamedCopies) {
    AddFiles(4);
    unnamedAnswer_ = -EOPNOTSUPP;

    EXPECT_EQ(Run(), RunOutcome::Completed);

    EXPECT_EQ(unnamedTries_, 1);
    EXPECT_EQ(namedCopies_, 4);
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("f1", "f2", "f3", "f4"));
}

struct FailureCase {
    const char* label;
    bool failCreate;  // else the link into place fails
    const char* detail;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

class UnnamedCopyFailure : public UnnamedCopyTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UnnamedCopyFailure, SkipsOnlyItsJobAndLeavesNothing) {
    const FailureCase& c = GetParam();
    AddFiles(3);
    int creates = 0;
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        if (path == dst_ && c.failCreate && ++creates == 2) return -ENOSPC;
        return FaultFileSystem::kPass;
    };
    fs.onRename = [&](const std::string& from, const std::string& to) -> long {
        if (from.empty() && !c.failCreate && to == dst_ + "f2") return -EIO;
        return FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_THAT(view.skipLog, ElementsAre(SkipLine(regional.swedish, src_ + "f2",
                                                   SkipReason::DestinationNotCreated)));
    EXPECT_THAT(view.skipDetails, ElementsAre(c.detail));
    // The others were still made without a name: an error is no refusal.
    EXPECT_THAT(ListDirectory(dst_), ElementsAre("f1", "f3"));
    EXPECT_EQ(ReadFile(src_ + "f2"), "file 2");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnnamedCopyFailure,
    ::testing::Values(FailureCase{"Create", true, "open: No space left on device"},
                      FailureCase{"Link", false, "linkat: Input/output error"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sorvalen::test
