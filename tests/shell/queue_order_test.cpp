// Ordering the queue in the window: the move commands by menu and keys, dragging rows within the
// list, and no reordering while a run reads the list.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <fstream>
#include <memory>

#include "joblist/edit_jobs.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

class QueueOrderTest : public ShellTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        regional.swedish = GetParam();
    }

    // A shown, active window whose list holds r0..r{n-1} and has the focus.
    MainWindow& ListWindow(int n) {
        MainWindow& w = MakeWindow();
        for (int i = 0; i < n; ++i) {
            w.Jobs().Append(JobItem{"r" + std::to_string(i), "/s/", "/d/", Operation::Copy});
        }
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.lvMain->setFocus();
        return w;
    }
    static void Select(MainWindow& w, const std::vector<int>& rows) {
        w.lvMain->clearSelection();
        for (int row : rows) {
            w.lvMain->selectionModel()->select(
                w.Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    static std::vector<int> Selected(MainWindow& w) {
        std::vector<int> rows;
        for (const QModelIndex& index : w.lvMain->selectionModel()->selectedRows()) {
            rows.push_back(index.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::vector<std::string> Order(MainWindow& w) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < w.Jobs().Count(); ++i) {
            names.push_back(w.Jobs().Row(i).FileName());
        }
        return names;
    }
    // Drags data over the list and drops it on the lower half of row `onto`; returns whether
    // the list took the drag.
    static bool DropBelow(MainWindow& w, QMimeData* data, int onto) {
        const QRect rect = w.lvMain->visualRect(w.Model().index(onto, 0));
        const QPointF at(rect.center().x(), rect.bottom() - 1);
        QWidget* viewport = w.lvMain->viewport();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        if (!move.isAccepted()) return false;
        QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
    // The drag's data, which a drag would own and delete at its end.
    std::unique_ptr<QMimeData> DragOf(MainWindow& w, const std::vector<int>& rows) {
        QModelIndexList indexes;
        for (int row : rows) {
            for (int column = 0; column < w.Model().columnCount(); ++column) {
                indexes.push_back(w.Model().index(row, column));
            }
        }
        return std::unique_ptr<QMimeData>(w.Model().mimeData(indexes));
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, QueueOrderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

using Names = std::vector<std::string>;

TEST_P(QueueOrderTest, KeysMoveTheSelectedRowsWhichStaySelectedWithTheirReasons) {
    MainWindow& w = ListWindow(5);
    w.Model().SetSkipNote(1, QStringLiteral("why one"), QStringLiteral("lstat: x"));
    Select(w, {1, 2});
    struct Step {
        Qt::Key key;
        Names expected;
        std::vector<int> selected;
    };
    const Step steps[] = {
        {Qt::Key_Down, {"r0", "r3", "r1", "r2", "r4"}, {2, 3}},
        {Qt::Key_Down, {"r0", "r3", "r4", "r1", "r2"}, {3, 4}},
        {Qt::Key_Down, {"r0", "r3", "r4", "r1", "r2"}, {3, 4}},  // at the bottom already
        {Qt::Key_Home, {"r1", "r2", "r0", "r3", "r4"}, {0, 1}},
        {Qt::Key_Up, {"r1", "r2", "r0", "r3", "r4"}, {0, 1}},  // at the top already
        {Qt::Key_End, {"r0", "r3", "r4", "r1", "r2"}, {3, 4}},
        {Qt::Key_Up, {"r0", "r3", "r1", "r2", "r4"}, {2, 3}},
    };
    for (const Step& step : steps) {
        QTest::keyClick(w.lvMain, step.key, Qt::ControlModifier);
        EXPECT_EQ(Order(w), step.expected) << "key " << step.key;
        EXPECT_EQ(Selected(w), step.selected) << "key " << step.key;
    }
    // The reason went with r1, now row 2.
    EXPECT_EQ(ToUtf8(w.Model().data(w.Model().index(2, JobModel::kReasonColumn)).toString()),
              "why one");
    EXPECT_TRUE(w.Model().data(w.Model().index(1, JobModel::kReasonColumn)).toString().isEmpty());
}

TEST_P(QueueOrderTest, EditMenuOffersTheMovesWithTheirKeysOnlyForASelection) {
    MainWindow& w = ListWindow(3);
    const bool sv = GetParam();
    struct Item {
        QAction* action;
        const char* text;
        QKeySequence key;
    };
    const Item items[] = {
        {w.actMoveUp, sv ? "Flytta &upp" : "Move &up", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {w.actMoveDown, sv ? "Flytta &ned" : "Move &down", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {w.actMoveTop, sv ? "Flytta &först" : "Move to &top",
         QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {w.actMoveBottom, sv ? "Flytta s&ist" : "Move to &bottom",
         QKeySequence(Qt::CTRL | Qt::Key_End)},
        {w.actRemoveFromList, nullptr, QKeySequence(Qt::Key_Delete)},
    };
    const QList<QAction*> menu = w.mnuMainEdit->actions();
    for (const Item& item : items) {
        ASSERT_NE(item.action, nullptr);
        if (item.text != nullptr) {
            EXPECT_EQ(ToUtf8(item.action->text()), item.text);
        }
        EXPECT_EQ(item.action->shortcut(), item.key);
        EXPECT_TRUE(menu.contains(item.action));
        EXPECT_FALSE(item.action->isEnabled()) << "nothing selected yet";
    }
    Select(w, {2});
    for (const Item& item : items) EXPECT_TRUE(item.action->isEnabled());
    w.actMoveTop->trigger();
    EXPECT_EQ(Order(w), (Names{"r2", "r0", "r1"}));
}

TEST_P(QueueOrderTest, RowsDraggedWithinTheListMoveThereAndOtherDragsDoNot) {
    MainWindow& w = ListWindow(5);
    Select(w, {0, 1});
    ASSERT_TRUE(DropBelow(w, DragOf(w, {0, 1}).get(), 3));
    EXPECT_EQ(Order(w), (Names{"r2", "r3", "r0", "r1", "r4"}));
    EXPECT_EQ(Selected(w), (std::vector<int>{2, 3}));

    // Rows of another list (another window's model) never move these.
    JobList other;
    for (int i = 0; i < 5; ++i) other.Append(JobItem{"o", "/s/", "/d/", Operation::Copy});
    JobModel otherModel(other, true);
    std::unique_ptr<QMimeData> foreign(otherModel.mimeData({otherModel.index(4, 0)}));
    EXPECT_FALSE(DropBelow(w, foreign.get(), 0));
    EXPECT_EQ(Order(w), (Names{"r2", "r3", "r0", "r1", "r4"}));
    EXPECT_EQ(w.Jobs().Count(), 5u);
}

TEST_P(QueueOrderTest, FilesDroppedOnTheListAreAddedAsOnTheWindow) {
    MainWindow& w = ListWindow(1);
    const std::string file = temp / "dropped.txt";
    std::ofstream(file) << "x";
    dialogs.folders.push_back(std::string(temp / "to"));
    dialogs.prompts.push_back(PromptChoice::Copy);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(ToQString(file))});
    ASSERT_TRUE(DropBelow(w, &data, 0));
    QDeadlineTimer deadline(10000);
    while (w.Jobs().Count() < 2 && !deadline.hasExpired()) QApplication::processEvents();
    ASSERT_EQ(w.Jobs().Count(), 2u);
    EXPECT_EQ(w.Jobs().Row(1).FileName(), "dropped.txt");
}

TEST_P(QueueOrderTest, NothingMovesWhileARunReadsTheList) {
    MainWindow& w = ListWindow(0);
    const std::string source = temp / "src";
    const std::string target = temp / "dst";
    std::filesystem::create_directories(source);
    for (const char* name : {"a", "b", "c"}) {
        std::ofstream(source + "/" + name) << std::string(4096, 'x');
        w.Jobs().Append(JobItem{name, source + "/", target + "/", Operation::Copy});
    }
    dialogs.answers.push_back(BoxAnswer::Yes);  // the confirmation
    Names during;
    bool dropped = true;
    AtFirstBlock(w, [&] {
        Select(w, {2});
        EXPECT_FALSE(w.actMoveTop->isEnabled());
        EXPECT_FALSE(w.MoveSelectedRows(RowMove::Top));
        QTest::keyClick(w.lvMain, Qt::Key_Home, Qt::ControlModifier);
        dropped = DropBelow(w, DragOf(w, {2}).get(), 0);
        during = Order(w);
    });
    w.onRunClicked();
    WaitForRun(w);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(during, (Names{"a", "b", "c"}));
    EXPECT_EQ(w.Jobs().Count(), 0u) << "every job was done";
}

}  // namespace
}  // namespace sorvalen::test
