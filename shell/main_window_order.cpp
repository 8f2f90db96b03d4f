// The main window's order of the queue: moving the selected rows by menu, keys and drag.
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <algorithm>

#include "joblist/edit_jobs.h"
#include "shell/main_window.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

// The rows of the list's selection.
std::vector<std::size_t> SelectedRows(const QTreeView& view) {
    // The selection model promises no order, so the rows may come unsorted.
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    return rows;
}

}  // namespace

// Needs the Edit menu, the list with its model and the remove action to exist already. The same
// action objects serve the menu and the list, so UpdateOrderCommands sets the state of both at
// once.
void MainWindow::BuildOrderCommands() {
    const bool sv = regional_.swedish;
    struct Command {
        // Address of the window's own pointer, through which the loop stores the action it makes.
        QAction** action;
        const char* name;
        const char* swedish;
        const char* english;
        QKeyCombination key;
        RowMove where;
    };
    const Command commands[] = {
        {&actMoveUp, "actMoveUp", "Flytta &upp", "Move &up", Qt::CTRL | Qt::Key_Up, RowMove::Up},
        {&actMoveDown, "actMoveDown", "Flytta &ned", "Move &down", Qt::CTRL | Qt::Key_Down,
         RowMove::Down},
        {&actMoveTop, "actMoveTop", "Flytta &först", "Move to &top", Qt::CTRL | Qt::Key_Home,
         RowMove::Top},
        {&actMoveBottom, "actMoveBottom", "Flytta s&ist", "Move to &bottom", Qt::CTRL | Qt::Key_End,
         RowMove::Bottom},
    };
    mnuMainEdit->addSeparator();
    mnuMainEdit->addAction(actRemoveFromList);
    mnuMainEdit->addSeparator();
    for (const Command& command : commands) {
        auto* action =
            new QAction(QString::fromUtf8(PickText(sv, command.swedish, command.english)), this);
        action->setObjectName(QString::fromLatin1(command.name));
        action->setShortcut(QKeySequence(command.key));
        // The keys act on the list only: in the skip log Ctrl+Home and Ctrl+End keep their use.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        // A widget shortcut works only on a widget that holds the action, so without this line the
        // keys would do nothing in the list.
        lvMain->addAction(action);
        mnuMainEdit->addAction(action);
        // Copied by value: the table is gone when this method returns, but the connection lives
        // on.
        const RowMove where = command.where;
        connect(action, &QAction::triggered, this, [this, where] { MoveSelectedRows(where); });
        *command.action = action;
    }
    // Delete too acts on the list alone (the window's event filter takes it there).
    lvMain->addAction(actRemoveFromList);
    // This is tied to the selection model of the moment; giving the list another model would
    // replace it and lose the connection.
    connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateOrderCommands(); });
    // A model reset clears the selection without selectionChanged, so the commands would otherwise
    // stay enabled with nothing selected.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { UpdateOrderCommands(); });
    UpdateOrderCommands();
    // Lets the model hand a move of rows back to the window, where MoveRowsBefore applies the same
    // ListEditable test as the commands do.
    model_->SetRowMover([this](std::vector<std::size_t> rows, std::size_t before) {
        return MoveRowsBefore(std::move(rows), before);
    });
    lvMain->setDragEnabled(true);
    lvMain->setAcceptDrops(true);
    lvMain->setDropIndicatorShown(true);
    lvMain->setDragDropMode(QAbstractItemView::DragDrop);
    // Drops go between rows instead of onto one, which suits a move given as the row to insert
    // before.
    lvMain->setDragDropOverwriteMode(false);
    lvMain->setDefaultDropAction(Qt::MoveAction);
}

// SetListCommandsEnabled calls this too, perhaps before the actions are made, hence the null test.
// It sets the remove action first and this method then narrows it: with an editable list but no
// selection, all five are off.
void MainWindow::UpdateOrderCommands() {
    if (actMoveUp == nullptr) return;
    const bool open = ListEditable() && lvMain->selectionModel()->hasSelection();
    for (QAction* action : {actRemoveFromList, actMoveUp, actMoveDown, actMoveTop, actMoveBottom}) {
        action->setEnabled(open);
    }
}

// False means that the list was closed to changes or nothing was selected. Otherwise the result is
// true, even if the rows already stood at the end they were sent to.
bool MainWindow::MoveSelectedRows(RowMove where) {
    if (!ListEditable()) return false;
    std::vector<std::size_t> rows = SelectedRows(*lvMain);
    if (rows.empty()) return false;
    // Counted here because the vector is moved away on the next line.
    const std::size_t count = rows.size();
    const std::size_t first = MoveJobRows(jobs_, std::move(rows), where);
    // The selection follows the rows; the first of them stays in view with the focus.
    const QModelIndex shown = model_->index(static_cast<int>(first), 0);
    // NoUpdate shifts only the focus; the default of the view would reduce a selection of several
    // rows to this one.
    lvMain->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
    lvMain->scrollTo(shown);
    return count > 0;
}

// The counterpart of MoveSelectedRows for a target given as a row. It takes the rows from its
// caller, not from the selection, and returns false when nothing may or can be moved.
bool MainWindow::MoveRowsBefore(std::vector<std::size_t> rows, std::size_t before) {
    if (!ListEditable() || rows.empty()) return false;
    const std::size_t first = jobs_.MoveRows(std::move(rows), before);
    const QModelIndex shown = model_->index(static_cast<int>(first), 0);
    lvMain->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
    return true;
}

}  // namespace sorvalen
