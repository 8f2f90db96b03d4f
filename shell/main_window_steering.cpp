// The main window's hand on a run under way: the Run menu and its keys, Skip file, what errors
// do, and how the list and the status area show the job being carried out.
#include "shell/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeView>

#include "shell/elided_label.h"
#include "shell/qt_bridge.h"
#include "shell/shell_dialogs.h"
#include "shell/window_run.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

QAction* AddMenuItem(QMenu* menu, const char* name, const char* text,
                     const QList<QKeySequence>& keys) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    return action;
}

}  // namespace

// Creates the four run actions and leaves them in the idle state through the closing
// ShowRunCommands(false). That method uses all four without a null check, so they must all exist
// before the call. It does check the error options and btnPause, so this may run before those are
// built.
void MainWindow::BuildRunMenu() {
    const bool swedish = regional_.swedish;
    mnuMainRun = menuBar()->addMenu(QString::fromUtf8(PickText(swedish, "K&ör", "R&un")));
    mnuMainRun->setObjectName(QStringLiteral("mnuMainRun"));
    actRun = AddMenuItem(
        mnuMainRun, "actRun", PickText(swedish, "&Kör", "&Run"),
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // While jobs are carried out SetControlEnabled turns the Run button into Stop, so without this
    // guard the Run command could call onRunClicked in the middle of a run.
    connect(actRun, &QAction::triggered, this, [this] {
        if (!executing_) onRunClicked();
    });
    actPause = AddMenuItem(mnuMainRun, "actPause", PickText(swedish, "&Paus", "&Pause"),
                           {QKeySequence(Qt::CTRL | Qt::Key_P)});
    connect(actPause, &QAction::triggered, this, &MainWindow::onPauseClicked);
    actSkipFile = AddMenuItem(mnuMainRun, "actSkipFile",
                              PickText(swedish, "&Hoppa över filen", "&Skip this file"),
                              {QKeySequence(Qt::CTRL | Qt::Key_J)});
    connect(actSkipFile, &QAction::triggered, this, &MainWindow::SkipCurrentFile);
    // Escape stops only while a run goes: otherwise it reaches the window (a scan's end).
    actStop = AddMenuItem(mnuMainRun, "actStop", PickText(swedish, "S&toppa...", "S&top..."),
                          {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)});
    connect(actStop, &QAction::triggered, this, [this] {
        if (!executing_) return;
        // As closing the window asks: a stopped run cannot go on where it was.
        if (AskYesNo(*this, regional_.swedish,
                     PickText(regional_.swedish, "Stoppa körningen?", "Stop the run?"))) {
            StopRun();
        }
    });
    // The window holds the actions as well as the menu, so their keys keep working even when the
    // menu bar is hidden.
    addActions({actRun, actPause, actSkipFile, actStop});
    ShowRunCommands(false);
}

// Adds the two choices to the end of mnuMainOptions, which must exist by now. An action group is
// exclusive by default, so checking one choice clears the other, and exactly one is checked once
// this returns.
void MainWindow::BuildErrorOptions() {
    const bool swedish = regional_.swedish;
    mnuMainOptions->addSeparator();
    auto* group = new QActionGroup(this);
    mnuMainOptionsErrorsSkip = mnuMainOptions->addAction(QString::fromUtf8(
        PickText(swedish, "Vid fel: hoppa över och &fortsätt", "On errors: &skip and go on")));
    mnuMainOptionsErrorsSkip->setObjectName(QStringLiteral("mnuMainOptionsErrorsSkip"));
    mnuMainOptionsErrorsAsk = mnuMainOptions->addAction(
        QString::fromUtf8(PickText(swedish, "Vid fel: fr&åga", "On e&rrors: ask")));
    mnuMainOptionsErrorsAsk->setObjectName(QStringLiteral("mnuMainOptionsErrorsAsk"));
    for (QAction* action : {mnuMainOptionsErrorsSkip, mnuMainOptionsErrorsAsk}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    mnuMainOptionsErrorsSkip->setChecked(true);
}

// Switches the commands between idle and running: Run is enabled exactly when Pause, Skip file and
// Stop are not. With false it also puts the buttons and the marks of the current job back for the
// next run.
void MainWindow::ShowRunCommands(bool executing) {
    actRun->setEnabled(!executing);
    actPause->setEnabled(executing);
    actSkipFile->setEnabled(executing);
    actStop->setEnabled(executing);
    // The error choice can be changed only between runs; the check lets BuildRunMenu call this
    // before the options exist.
    if (mnuMainOptionsErrorsAsk != nullptr) {
        mnuMainOptionsErrorsSkip->setEnabled(!executing);
        mnuMainOptionsErrorsAsk->setEnabled(!executing);
    }
    actPause->setText(QString::fromUtf8(PickText(regional_.swedish, "&Paus", "&Pause")));
    // btnPause stands for all the controls used below: btnSkipFile, model_ and lblJobPlaces must
    // exist whenever it does.
    if (executing || btnPause == nullptr) return;
    btnPause->setChecked(false);
    btnPause->setText(QString::fromUtf8(PickText(regional_.swedish, "&Paus", "&Pause")));
    btnPause->setEnabled(true);
    btnPause->hide();
    btnSkipFile->setEnabled(true);
    btnSkipFile->hide();
    currentShown_.reset();
    model_->SetCurrentRow(std::nullopt);
    lblJobPlaces->SetFullText(QString());
    // Clears only the stored text; lblSpeed keeps what it shows until SetSpeedText next composes
    // it.
    fileRate_.clear();
}

// Skips the job last marked by MarkRowCurrent, so nothing happens before the first job is marked
// or after ShowRunCommands(false) has forgotten it.
void MainWindow::SkipCurrentFile() {
    if (!executing_ || !run_ || !currentShown_) return;
    run_->SkipJob(*currentShown_);
}

void MainWindow::MarkRowCurrent(std::size_t index) {
    currentShown_ = index;
    model_->SetCurrentRow(index);
    // The index is remembered above in any case, but only one within the list has a row to scroll
    // to.
    if (index < jobs_.Count()) lvMain->scrollTo(model_->index(static_cast<int>(index), 0));
}

void MainWindow::SetJobPlaces(const std::string& text) {
    lblJobPlaces->SetFullText(ToQString(text));
}

// Depends on the summary label's current width, so SetSummary calls it after each resize of that
// label.
void MainWindow::PlaceJobPlaces() {
    if (lblJobPlaces == nullptr) return;
    // Beside the summary line, up to the list's right edge.
    const int left = lblWendlow->geometry().right() + 24;
    const int right = lvMain->geometry().right();
    // right() is the last pixel inside a rectangle, hence the + 1: with the summary ending at 200
    // and the list at 599, the label starts at 224 and is 376 wide. A summary reaching past the
    // list leaves a width of 1 instead of a negative one.
    lblJobPlaces->setGeometry(left, lblWendlow->y(), std::max(1, right - left + 1),
                              lblWendlow->height());
}

// True only when the user picks Retry, the button at index 1. When the window is to close after
// the run nothing is asked and the answer is no.
bool MainWindow::WarnOfSkips(const std::string& title, const std::string& message) {
    if (closeAfterRun_) return false;
    const bool swedish = regional_.swedish;
    return dialogs_->Choose(this, BoxIcon::Warning, title, message,
                            {"OK", PickText(swedish, "&Försök igen", "&Retry")}) == 1;
}

SkipChoice MainWindow::AskAboutSkip(const std::string& title, const std::string& message) {
    const bool swedish = regional_.swedish;
    // The run waits while the user decides: the other jobs in flight are held too.
    const bool pausedHere = run_ && !run_->Paused();
    if (pausedHere) run_->Pause(true);
    const int chosen = dialogs_->Choose(
        this, BoxIcon::Error, title, message,
        {PickText(swedish, "&Försök igen", "&Retry"), PickText(swedish, "&Hoppa över", "&Skip"),
         PickText(swedish, "Hoppa över &alla av detta slag", "Skip &all of this kind")});
    // The run is tested again because it may have gone while the dialog was open.
    if (pausedHere && run_) run_->Pause(false);
    switch (chosen) {
        case 0:
            return SkipChoice::Retry;
        case 2:
            return SkipChoice::SkipAllOfReason;
        // Covers the Skip button, index 1, and any other answer, so only an explicit choice
        // retries or skips a whole kind.
        default:
            return SkipChoice::Skip;
    }
}

}  // namespace sorvalen
