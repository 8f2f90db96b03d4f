// Before a run: what each destination file system is asked to take against what it has, the
// names and sizes it refuses, and the warning that says so before the confirmation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/destination_forecast.h"
#include "engine/leftovers.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

class DestinationForecastTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src_ = Folder("src");
        dst_ = Folder("stick");
        stick_.kind = FileSystemKind::Exfat;
        stick_.typeName = "exFAT";
        stick_.blockSize = 512;
        stick_.freeBytes = 2500;
        fs.onDescribe = [this](const std::string& folder, FileSystemDescription* out) -> long {
            if (folder.rfind(dst_, 0) != 0) return FaultFileSystem::kPass;
            *out = stick_;
            return 0;
        };
    }

    std::vector<DestinationNeeds> Forecast() { return ForecastDestinations(list, fs, drives); }

    // The needs of the stick alone (the only destination of these lists).
    DestinationNeeds Stick() {
        const std::vector<DestinationNeeds> needs = Forecast();
        EXPECT_EQ(needs.size(), 1u);
        return needs.empty() ? DestinationNeeds{} : needs.front();
    }

    void AddFiles(int count, std::size_t size, bool move = false) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i);
            WriteFile(src_ + name, std::string(size, 'x'));
            AddJob(name, src_, dst_, move);
        }
    }

    std::string src_, dst_;
    FileSystemDescription stick_;
};

TEST_F(DestinationForecastTest, NewFilesTakeWholeClustersAndAShortfallIsTold) {
    AddFiles(3, 1000);
    const DestinationNeeds needs = Stick();
    EXPECT_TRUE(needs.shortOfRoom);
    EXPECT_EQ(needs.neededBytes, 3 * 1024);
    EXPECT_EQ(needs.freeBytes, 2500);
    EXPECT_EQ(needs.typeName, "exFAT");
    const std::string warning = DestinationWarning(regional, {needs}, false);
    EXPECT_THAT(warning, AllOf(HasSubstr("Not enough free space on / (exFAT)"),
                               HasSubstr("3.00 kB"), HasSubstr("2.44 kB are free")));
}

TEST_F(DestinationForecastTest, AReplacedFileFreesItsSizeAndAQuickMoveTakesNothing) {
    AddFiles(3, 1000);
    WriteFile(dst_ + "f0", std::string(1000, 'o'));
    EXPECT_TRUE(Stick().Fine());
    EXPECT_EQ(Stick().neededBytes, 2 * 1024);

    list.Clear();
    RemoveTree(dst_ + "f0");
    AddFiles(3, 1000, true);  // one file system: renames
    EXPECT_EQ(Stick().neededBytes, 0);
}

// A copy cut off halfway onto a nearly full stick: the next run needs only the rest.
TEST_F(DestinationForecastTest, APartialCopyLeftByACutOffRunCountsAsWritten) {
    AddFiles(3, 1000);
    ASSERT_TRUE(Stick().shortOfRoom);  // 3 kB onto 2.44 kB
    WriteFile(dst_ + PartialCopyName("f0"), std::string(600, 'p'));
    EXPECT_EQ(Stick().neededBytes, 2 * 1024);
    EXPECT_TRUE(Stick().Fine());
    // One larger than its source (it is emptied and written again) counts as the source's size.
    WriteFile(dst_ + PartialCopyName("f1"), std::string(5000, 'p'));
    EXPECT_EQ(Stick().neededBytes, 1024);
}

TEST_F(DestinationForecastTest, TooFewInodesAreToldToo) {
    stick_.freeBytes = 1 << 30;
    stick_.freeInodes = 2;
    AddFiles(3, 10);
    const DestinationNeeds needs = Stick();
    EXPECT_FALSE(needs.shortOfRoom);
    EXPECT_TRUE(needs.shortOfInodes);
    EXPECT_EQ(needs.neededFiles, 3);
}

TEST_F(DestinationForecastTest, RefusedNamesAndFilesTooLargeAreCounted) {
    stick_.kind = FileSystemKind::Fat;
    stick_.typeName = "FAT32";
    stick_.maxFileSize = 1500;
    WriteFile(src_ + "a:b.txt", "x");
    WriteFile(src_ + "big", std::string(2000, 'x'));
    AddJob("a:b.txt", src_, dst_);
    AddJob("big", src_, dst_);
    const DestinationNeeds needs = Stick();
    EXPECT_EQ(needs.refusedNames, 1);
    EXPECT_EQ(needs.tooLarge, 1);
    // The file too large is skipped before a byte is written: it needs no room.
    EXPECT_EQ(needs.neededBytes, 512);
    EXPECT_THAT(DestinationWarning(regional, {needs}, false),
                AllOf(HasSubstr("1 name does not fit on / (FAT32): such files and folders get "
                                "\"_\" for each refused character."),
                      HasSubstr("1 file is larger than / (FAT32) can hold")));
    EXPECT_THAT(DestinationWarning(regional, {needs}, true), HasSubstr("such files are skipped"));
}

TEST_F(DestinationForecastTest, ADestinationWithRoomEnoughSaysNothing) {
    stick_.freeBytes = std::int64_t{1} << 50;
    AddFiles(3, 1000);
    EXPECT_TRUE(Stick().Fine());
    EXPECT_EQ(DestinationWarning(regional, Forecast(), false), "");
}

TEST_F(DestinationForecastTest, TheRunWarnsBeforeItsConfirmationAndGoesOnWhenConfirmed) {
    AddFiles(3, 1000);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    ASSERT_GE(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[0].icon, BoxIcon::Warning);
    EXPECT_THAT(view.boxes[0].message, HasSubstr("Not enough free space"));
    EXPECT_EQ(ReadFile(dst_ + "f2"), std::string(1000, 'x'));
}

}  // namespace
}  // namespace sorvalen::test
