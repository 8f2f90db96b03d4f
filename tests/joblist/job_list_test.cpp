/*
 * Runs JobList through its public calls and checks both the resulting rows and the notifications
 * that reach an observer. The fixture ties one list to one recording observer, so a test can
 * compare the complete event sequence after an operation, not just that something was reported.
 * Tests that need rows first fill the list silently, so the log starts with the operation under
 * test. The parameterized suite gives MoveRows seven sets of arguments, and a later test drives
 * the move commands through MoveJobRows.
 */
#include "joblist/job_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "joblist/edit_jobs.h"
#include "platform/process.h"
#include "toolkit/language.h"

namespace sorvalen {
namespace {

// Turns each callback into one string, so order, pairing and row ranges are compared in a single
// EXPECT_EQ. RowsReordered is not recorded here; the test that needs the row mapping overrides it
// in a subclass.
class RecordingObserver : public JobListObserver {
  public:
    std::vector<std::string> events;

    // Both indexes are inclusive: appending three rows to a list of two reports 2-4.
    void RowsAboutToBeAppended(std::size_t first, std::size_t last) override {
        events.push_back("about to append " + std::to_string(first) + "-" + std::to_string(last));
    }
    void RowsAppended() override { events.push_back("appended"); }
    void RowsAboutToBeRemoved(std::size_t first, std::size_t last) override {
        events.push_back("about to remove " + std::to_string(first) + "-" + std::to_string(last));
    }
    void RowsRemoved() override { events.push_back("removed"); }
    void AboutToReset() override { events.push_back("about to reset"); }
    void ResetDone() override { events.push_back("reset"); }
    void RowChanged(std::size_t row) override {
        events.push_back("changed " + std::to_string(row));
    }
};

JobItem Job(const std::string& name) {
    return JobItem{name, "/src/", "/dst/", Operation::Copy};
}

std::vector<std::string> Names(const JobList& list) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list.Row(i).FileName());
    return names;
}

using Events = std::vector<std::string>;
using Strings = std::vector<std::string>;

class JobListTest : public ::testing::Test {
  protected:
    void SetUp() override { list.SetObserver(&observer); }

    // n rows named r0, r1, ... appended without notifications.
    void Fill(std::size_t n) {
        // Taking the observer away, instead of clearing its log afterwards, keeps events recorded
        // before the fill. It is set again at the end, so Fill leaves the list observed even if it
        // was not before.
        list.SetObserver(nullptr);
        for (std::size_t i = 0; i < n; ++i) list.Append(Job("r" + std::to_string(i)));
        list.SetObserver(&observer);
    }

    JobList list;
    RecordingObserver observer;
};

TEST_F(JobListTest, AppendAddsAtTheEndWithOneNotificationPair) {
    list.Append(Job("a"));
    list.Append(Job("a"));  // the same file twice gives two jobs
    EXPECT_EQ(Names(list), (Strings{"a", "a"}));
    EXPECT_FALSE(list.Row(1).done);
    EXPECT_EQ(observer.events,
              (Events{"about to append 0-0", "appended", "about to append 1-1", "appended"}));
}

TEST_F(JobListTest, AppendManyNotifiesOnceForTheWholeBlock) {
    Fill(2);
    list.AppendMany({Job("x"), Job("y"), Job("z")});
    // An empty block must not announce a range, since no inclusive first-last pair can describe
    // zero rows. The expected events below therefore hold just the first call's pair.
    list.AppendMany({});
    EXPECT_EQ(Names(list), (Strings{"r0", "r1", "x", "y", "z"}));
    EXPECT_EQ(observer.events, (Events{"about to append 2-4", "appended"}));
}

TEST_F(JobListTest, MarkDoneSetsTheMarkAndReportsTheRow) {
    Fill(3);
    list.MarkDone(1);
    EXPECT_TRUE(list.Row(1).done);
    EXPECT_FALSE(list.Row(0).done);
    EXPECT_EQ(observer.events, (Events{"changed 1"}));
}

TEST_F(JobListTest, DeleteMovesTheRowsBelowUp) {
    Fill(3);
    list.Delete(1);
    EXPECT_EQ(Names(list), (Strings{"r0", "r2"}));
    EXPECT_EQ(observer.events, (Events{"about to remove 1-1", "removed"}));
}

TEST_F(JobListTest, OutOfRangeIndexesThrowWithoutNotifying) {
    Fill(2);
    // With two rows the valid indexes are 0 and 1, so 2 is the first bad one. The index has to be
    // checked before the observer is told, or a view would be left waiting for the second half of
    // a pair.
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    EXPECT_THROW(list.MarkDone(2), std::out_of_range);
    EXPECT_THROW(list.Row(2), std::out_of_range);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(JobListTest, ClearResetsOnlyWhenThereIsSomethingToClear) {
    // Clearing an empty list is silent, so observers are not made to rebuild for nothing.
    list.Clear();
    EXPECT_TRUE(observer.events.empty());

    Fill(3);
    list.MoveSourceFolders().push_back("/moved/");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(observer.events, (Events{"about to reset", "reset"}));
    // The "Clear all" command empties the move folders itself.
    EXPECT_EQ(list.MoveSourceFolders(), (Strings{"/moved/"}));
}

TEST_F(JobListTest, RemoveDoneKeepsTheOrderOfTheRest) {
    Fill(7);
    list.SetObserver(nullptr);
    // The marks cover the first row, two neighbours and the last row of seven, which leaves 1, 4
    // and 5. The observer is off here because every MarkDone would add its own "changed" event.
    for (std::size_t row : {0u, 2u, 3u, 6u}) list.MarkDone(row);
    list.SetObserver(&observer);

    EXPECT_EQ(list.RemoveDone(), 4u);
    EXPECT_EQ(Names(list), (Strings{"r1", "r4", "r5"}));
    // Removal of scattered rows is told as one reset, not as a remove pair for each row.
    EXPECT_EQ(observer.events, (Events{"about to reset", "reset"}));

    observer.events.clear();
    EXPECT_EQ(list.RemoveDone(), 0u);
    EXPECT_EQ(Names(list), (Strings{"r1", "r4", "r5"}));
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(JobListTest, RemoveDoneCanEmptyTheList) {
    Fill(2);
    list.MarkDone(0);
    list.MarkDone(1);
    EXPECT_EQ(list.RemoveDone(), 2u);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(JobListTest, MoveSourceFoldersKeepDuplicates) {
    list.MoveSourceFolders().push_back("/a/");
    list.MoveSourceFolders().push_back("/a/");
    EXPECT_EQ(list.MoveSourceFolders(), (Strings{"/a/", "/a/"}));
}

// The order after moving rows of r0..r5, by the list's own call and by the move commands.
struct MoveCase {
    const char* name;
    std::vector<std::size_t> rows;
    // Counted in the order before the move, so rows taken from above it shift the landing place:
    // moving row 1 before row 3 puts it at 3 - 1 = 2.
    std::size_t before;  // for MoveRows
    Strings expected;
    std::size_t first;  // where the moved block starts
};

class JobListMoveTest : public JobListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(JobListMoveTest, MovesTheRowsAsOneBlockBeforeTheGivenRow) {
    Fill(6);
    const MoveCase& c = GetParam();
    // The returned index is the target, capped at the row count, less the moved rows that lay
    // above it. For rows {4, 1, 4} and target 6 the repeated 4 counts once, so the block starts at
    // 6 - 2 = 4; target 99 is capped at 6 and gives 5 for one row.
    EXPECT_EQ(list.MoveRows(c.rows, c.before), c.first);
    EXPECT_EQ(Names(list), c.expected);
    // A move that leaves the order as it was must stay silent, as when rows 2 and 3 go before row
    // 3.
    const bool changed = c.expected != Strings{"r0", "r1", "r2", "r3", "r4", "r5"};
    const Events told = changed ? Events{"about to reset", "reset"} : Events{};
    EXPECT_EQ(observer.events, told);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobListMoveTest,
    ::testing::Values(
        MoveCase{"OneRowUp", {3}, 2, {"r0", "r1", "r3", "r2", "r4", "r5"}, 2},
        MoveCase{"OneRowDown", {1}, 3, {"r0", "r2", "r1", "r3", "r4", "r5"}, 2},
        MoveCase{"BlockToTop", {3, 4}, 0, {"r3", "r4", "r0", "r1", "r2", "r5"}, 0},
        MoveCase{"GapsCloseUpInListOrder", {4, 1, 4}, 6, {"r0", "r2", "r3", "r5", "r1", "r4"}, 4},
        MoveCase{"BeyondTheEndIsTheEnd", {0}, 99, {"r1", "r2", "r3", "r4", "r5", "r0"}, 5},
        MoveCase{"BeforeARowOfTheBlock", {2, 3}, 3, {"r0", "r1", "r2", "r3", "r4", "r5"}, 2},
        MoveCase{
            "RowsBeyondTheListAreIgnored", {7, 9}, 0, {"r0", "r1", "r2", "r3", "r4", "r5"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobListTest, MovesAcrossAdditionsAndTellsWhereEachRowCameFrom) {
    class Reorders : public RecordingObserver {
      public:
        std::vector<std::size_t> from;
        // Entry i holds the old index of the row now at i. After moving row 3 to the top it reads
        // 3, 0, 1, 2.
        void RowsReordered(const std::vector<std::size_t>& f) override { from = f; }
    } reorders;
    list.Append(Job("a"));
    list.AppendMany({Job("b"), Job("c")});
    list.Append(Job("d"));
    list.SetObserver(&reorders);
    list.MoveRows({3}, 0);
    EXPECT_EQ(Names(list), (Strings{"d", "a", "b", "c"}));
    EXPECT_EQ(reorders.from, (std::vector<std::size_t>{3, 0, 1, 2}));
    // Appending after a reorder checks that new rows still go to the end of the displayed order,
    // whatever order the rows were added in.
    list.Append(Job("e"));
    EXPECT_EQ(Names(list), (Strings{"d", "a", "b", "c", "e"}));
}

TEST_F(JobListTest, MoveCommandsStepOnceAndStopAtTheEnds) {
    Fill(5);
    struct Step {
        std::vector<std::size_t> rows;
        RowMove where;
        Strings expected;
        std::size_t first;
    };
    // Each step works on the order the one before left.
    const Step steps[] = {
        {{0}, RowMove::Up, {"r0", "r1", "r2", "r3", "r4"}, 0},
        {{1, 2}, RowMove::Up, {"r1", "r2", "r0", "r3", "r4"}, 0},
        {{0, 1}, RowMove::Down, {"r0", "r1", "r2", "r3", "r4"}, 1},
        {{4}, RowMove::Down, {"r0", "r1", "r2", "r3", "r4"}, 4},
        {{1, 3}, RowMove::Top, {"r1", "r3", "r0", "r2", "r4"}, 0},
        {{0, 2}, RowMove::Bottom, {"r3", "r2", "r4", "r1", "r0"}, 3},
        {{2, 4}, RowMove::Down, {"r3", "r2", "r1", "r4", "r0"}, 3},
    };
    for (const Step& step : steps) {
        // Selected rows with gaps close up as they move. In the last step the order is r3 r2 r4 r1
        // r0 and rows 2 and 4 go down: r4 passes r1 and joins r0, which is already last, so the
        // block starts at 3. A block already at the end it moves towards stays put, and its
        // current start is returned.
        EXPECT_EQ(MoveJobRows(list, step.rows, step.where), step.first);
        EXPECT_EQ(Names(list), step.expected);
    }
}

TEST(JobItemTest, Paths) {
    const JobItem item{"f.txt", "/s/", "/d/", Operation::Move};
    EXPECT_EQ(item.SourcePath(), "/s/f.txt");
    EXPECT_EQ(item.DestinationPath(), "/d/f.txt");
}

}  // namespace
}  // namespace sorvalen
