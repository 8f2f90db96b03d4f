// The item model over the job list and the list view that shows it.
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeView>

#include "shell/job_model.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

// Checks that the item model mirrors the job list and that the main window's list view lays it out
// as intended. The model tests change the list itself and read the outcome back through the
// model's data and signals, with no call in between that tells the model to refresh. Skip notes
// are the exception: they are set and cleared on the model, yet must follow their rows when the
// list shrinks. The view tests build a whole main window, since column widths depend on its real
// layout.
JobItem Row(const std::string& name, Operation operation = Operation::Copy) {
    return JobItem{name, "/src/", "/dst/", operation};
}

// The list is declared before the model because the model is built on it and follows its changes;
// members are destroyed in reverse order, so the list also outlives the model. The second
// argument, true, selects Swedish texts.
class JobModelTest : public ::testing::Test {
  protected:
    JobList list;
    JobModel model{list, true};
};

TEST_F(JobModelTest, ShowsTheStoreColumnByColumnWithoutACopy) {
    list.Append(JobItem{"a.txt", "/s/", "/d/", Operation::Move});
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 6);
    // In column order: name, source, destination, operation, done mark, reason. The last two are
    // empty for a fresh row.
    const std::vector<std::string> expected = {"a.txt", "/s/", "/d/", "Flytta", "", ""};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(ToUtf8(model.data(model.index(0, column)).toString()),
                  expected[static_cast<std::size_t>(column)]);
    }
    // Only the list is told; the mark must appear in column 4 on the next read.
    list.MarkDone(0);
    EXPECT_EQ(ToUtf8(model.data(model.index(0, 4)).toString()), "X");
}

// A skipped row shows why in its own column, the reason and the failed call as its tooltip; the
// reason stays with its row when rows before it leave the list, and goes when the next run
// starts.
TEST_F(JobModelTest, SkipReasonStaysWithItsRow) {
    for (const char* name : {"done", "skipped", "other"}) {
        list.Append(JobItem{name, "/s/", "/d/", Operation::Copy});
    }
    model.SetSkipNote(1, QStringLiteral("Källfilen saknas."), QStringLiteral("open: ENOENT"));
    // Reads the reason column of a row in the given role, so that the text on screen and the
    // tooltip can be compared separately.
    const auto shown = [&](int row, int role) {
        return ToUtf8(model.data(model.index(row, JobModel::kReasonColumn), role).toString());
    };
    EXPECT_EQ(shown(1, Qt::DisplayRole), "Källfilen saknas.");
    EXPECT_EQ(shown(1, Qt::ToolTipRole), "Källfilen saknas.\nopen: ENOENT");
    EXPECT_EQ(shown(0, Qt::DisplayRole), "");
    EXPECT_EQ(shown(2, Qt::DisplayRole), "");
    EXPECT_EQ(ToUtf8(model.headerData(JobModel::kReasonColumn, Qt::Horizontal).toString()),
              "Anledning");

    list.MarkDone(0);
    // Removing the finished row moves "skipped" from row 1 to row 0 and "other" from 2 to 1. A
    // note tied to the row number would now show beside "other".
    list.RemoveDone();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(shown(0, Qt::DisplayRole), "Källfilen saknas.");
    EXPECT_EQ(shown(1, Qt::DisplayRole), "");

    model.ClearSkipNotes();
    EXPECT_EQ(shown(0, Qt::DisplayRole), "");
}

TEST_F(JobModelTest, OperationColumnSpeaksTheInterfaceLanguage) {
    struct Case {
        bool swedish;
        Operation operation;
        const char* shown;
    };
    const Case cases[] = {{true, Operation::Copy, "Kopiera"},
                          {true, Operation::Move, "Flytta"},
                          {false, Operation::Copy, "Copy"},
                          {false, Operation::Move, "Move"}};
    for (const Case& c : cases) {
        JobList rows;
        // The language is fixed when a model is built, so each case gets a model and list of its
        // own.
        const JobModel shown(rows, c.swedish);
        rows.Append(Row("a", c.operation));
        EXPECT_EQ(ToUtf8(shown.data(shown.index(0, 3)).toString()), c.shown);
    }
}

TEST_F(JobModelTest, NamesAreDecodedForDisplayOnly) {
    // The bytes FF and FE never occur in valid UTF-8, so decoding must put the replacement
    // character U+FFFD in their place.
    const std::string bytes = std::string("bad\xff\xfename\n.txt");
    list.Append(Row(bytes));
    const QString shown = model.data(model.index(0, 0)).toString();
    EXPECT_TRUE(shown.contains(QChar(0xFFFD)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("bad")));
    // The list must keep the exact bytes: the replaced characters cannot be turned back, and a
    // file name rebuilt from the display text would no longer match the file.
    EXPECT_EQ(list.Row(0).FileName(), bytes);
}

TEST_F(JobModelTest, OperationColumnIsRightAlignedAndNothingIsEditable) {
    list.Append(Row("a"));
    for (int column = 0; column < 5; ++column) {
        const auto alignment =
            model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Comparing with column == 3 checks both directions: the operation is right-aligned and
        // the other columns looked at are not. A column that gives no alignment yields empty flags
        // and counts as not right-aligned.
        EXPECT_EQ(alignment.testFlag(Qt::AlignRight), column == 3) << column;
        EXPECT_FALSE(model.flags(model.index(0, column)).testFlag(Qt::ItemIsEditable));
        EXPECT_TRUE(model.flags(model.index(0, column)).testFlag(Qt::ItemIsSelectable));
    }
}

TEST_F(JobModelTest, FollowsEveryChangeOfTheStore) {
    std::vector<std::pair<int, int>> inserted;
    int removed = 0;
    int reset = 0;
    int changed = 0;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++reset; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });

    std::vector<JobItem> many;
    for (int i = 0; i < 100000; ++i) many.push_back(Row("f" + std::to_string(i)));
    list.AppendMany(std::move(many));
    // The whole batch must arrive as one insertion of rows 0 to 99999; a signal for each row would
    // make a view do its work 100000 times.
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{0, 99999}}));
    EXPECT_EQ(model.rowCount(), 100000);

    list.MarkDone(5);
    EXPECT_EQ(changed, 1);
    // Deletes f0, so f1 becomes the first row and f5, marked done above, moves from row 5 to row 4
    // with its mark.
    list.Delete(0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(model.rowCount(), 99999);
    EXPECT_EQ(ToUtf8(model.data(model.index(0, 0)).toString()), "f1");
    list.MarkDone(0);
    // Two rows are done by now, f1 and f5, which leaves 99999 - 2 = 99997.
    EXPECT_EQ(list.RemoveDone(), 2u);
    EXPECT_EQ(model.rowCount(), 99997);
    list.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    // Asks only for at least one reset over the whole test, leaving open which of the changes
    // cause one.
    EXPECT_GE(reset, 1);
}

using ListViewTest = ShellTest;

TEST_F(ListViewTest, ReportListWithHiddenDoneColumn) {
    MainWindow& w = MakeWindow();
    QTreeView* view = w.lvMain;
    EXPECT_EQ(view->model(), &w.Model());
    EXPECT_FALSE(view->rootIsDecorated());
    // Lets the view measure one row and reuse its height, which matters for lists as long as the
    // one above.
    EXPECT_TRUE(view->uniformRowHeights());
    EXPECT_FALSE(view->isSortingEnabled());
    EXPECT_FALSE(view->header()->sectionsClickable());
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 4; ++column) EXPECT_FALSE(view->isColumnHidden(column));
    EXPECT_TRUE(view->isColumnHidden(4));
    // The selection must keep its colour when another window is active, so the inactive highlight
    // equals the active one.
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Highlight),
              view->palette().color(QPalette::Active, QPalette::Highlight));
}

// The visible columns' widths, the sideways scroll bar, the widths' sum against the viewport.
struct ColumnsSeen {
    std::vector<int> widths;  // name, source, destination, operation, reason
    bool sidewaysBar;
    int sum;
    int viewport;
};

ColumnsSeen SeeColumns(MainWindow& w) {
    ColumnsSeen seen{
        {}, w.lvMain->horizontalScrollBar()->isVisible(), 0, w.lvMain->viewport()->width()};
    // The hidden done column, 4, is skipped, so positions in widths differ from column numbers at
    // the end: widths[4] is the reason column.
    for (int column : {0, 1, 2, 3, JobModel::kReasonColumn}) {
        seen.widths.push_back(w.lvMain->columnWidth(column));
        seen.sum += seen.widths.back();
    }
    return seen;
}

TEST_F(ListViewTest, ColumnsShareTheWidthAtTheDesignedSizeAndMaximised) {
    for (const bool swedish : {true, false}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        regional.swedish = swedish;
        iniPath = temp / (swedish ? "sv.INI" : "en.INI");  // no size kept from the other
        MainWindow& w = MakeWindow();
        // Enough rows for the vertical scroll bar, whose room the columns give up.
        for (int i = 0; i < 40; ++i) {
            w.Jobs().Append(
                JobItem{"file " + std::to_string(i) + ".txt",
                        "/home/user/a/rather/long/source/folder/" + std::to_string(i) + "/",
                        "/media/stick/backup/destination/" + std::to_string(i) + "/"});
        }
        w.show();
        // Lets pending layout and resize events run first; widths read earlier could still be
        // those from before the layout.
        QApplication::processEvents();
        const ColumnsSeen designed = SeeColumns(w);
        EXPECT_FALSE(designed.sidewaysBar);
        // Equality means the columns fill the viewport exactly, with neither an empty strip nor
        // anything to scroll to.
        EXPECT_EQ(designed.sum, designed.viewport);
        EXPECT_GE(designed.widths[1], 120);
        EXPECT_EQ(designed.widths[1], designed.widths[2]);
        EXPECT_GT(designed.widths[4], 60);
        // Taken before the window grows, to show further down that the skip log gets a share of
        // the added height too.
        const int skipLogHeight = w.txtSkipped->height();

        w.resize(1600, 1000);
        QApplication::processEvents();
        const ColumnsSeen large = SeeColumns(w);
        EXPECT_FALSE(large.sidewaysBar);
        EXPECT_EQ(large.sum, large.viewport);
        // Every column but the operation's grows with the window; the operation keeps its words.
        for (int i : {0, 1, 2, 4}) EXPECT_GT(large.widths[i], designed.widths[i] + 100) << i;
        EXPECT_EQ(large.widths[3], designed.widths[3]);
        EXPECT_GT(w.txtSkipped->height(), skipLogHeight + 200);

        // A long folder keeps its ends on screen and shows whole in the tooltip.
        EXPECT_EQ(w.lvMain->textElideMode(), Qt::ElideMiddle);
        // Row 7 was appended with i = 7, so its source folder ends in "/7/"; column 1 is the
        // source.
        EXPECT_EQ(ToUtf8(w.Model().data(w.Model().index(7, 1), Qt::ToolTipRole).toString()),
                  "/home/user/a/rather/long/source/folder/7/");
    }
}

TEST_F(ListViewTest, HiddenDoneColumnInEnglishToo) {
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    EXPECT_TRUE(w.lvMain->isColumnHidden(4));
    // The hidden column's English heading is the same letter that marks a finished row.
    EXPECT_EQ(ToUtf8(w.Model().headerData(4, Qt::Horizontal).toString()), "X");
}

}  // namespace
}  // namespace sorvalen::test
