// What a run shows in the main window: the texts, the two bars, the skip log, the controls'
// state, the cursor and the focus.
#include "shell/main_window.h"

#include "engine/statistics.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <algorithm>

#include "shell/desktop_signals.h"
#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell/run_picture.h"
#include "shell/shell_dialogs.h"
#include "shell/skip_log_window.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

void MainWindow::PaintProgressCurrent() {
    ImageProgressCurrent->Paint();
}

void MainWindow::PaintProgressAll() {
    ImageProgressAll->Paint();
}

// Only boxes with a lone OK are left out during a close; the others are still shown, since their
// answer decides something.
BoxAnswer MainWindow::ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                                     const std::string& message) {
    // The user closed the window and stopped the run: its report would only hold the close up.
    if (closeAfterRun_ && buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    return dialogs_->MessageBox(this, icon, buttons, title, message);
}

void MainWindow::SetStatus(const std::string& text) {
    lblStatus->setText(ToQString(text));
}

void MainWindow::SetSummary(const std::string& text) {
    lblWendlow->setText(ToQString(text));
    // The label must have its new width before PlaceJobPlaces reads its right edge.
    lblWendlow->adjustSize();
    PlaceJobPlaces();
}

// Keeps the speed apart from the file rate, so that either can change alone: SetFileRate stores
// its part and calls this with the remembered speed. An empty rate leaves out the two separating
// spaces as well.
void MainWindow::SetSpeedText(const std::string& text) {
    speedText_ = text;
    lblSpeed->setText(ToQString(fileRate_.empty() ? text : text + "  " + fileRate_));
}

void MainWindow::SetFileRate(const std::string& text) {
    fileRate_ = text;
    SetSpeedText(speedText_);
}

void MainWindow::SetRemainingTimeText(const std::string& text) {
    lblRemainingTime->setText(ToQString(text));
}

void MainWindow::SetProgressCurrent(int percent) {
    ImageProgressCurrent->SetPercent(percent);
    PaintProgressCurrent();
}

void MainWindow::SetProgressAll(int percent) {
    ImageProgressAll->SetPercent(percent);
    PaintProgressAll();
    // The taskbar is told only during a run and only when the value changes, so the reset to 0 in
    // ForgetFinishedRun does not reach it. It takes a fraction: 45 becomes 0.45, and anything
    // above 100 becomes 1.0.
    if (running_ && percent != taskbarPercent_) {
        taskbarPercent_ = percent;
        desktop_->TaskbarProgress(std::clamp(percent, 0, 100) / 100.0, true);
    }
}

void MainWindow::SetProgressPaused(bool paused) {
    const QString note =
        paused ? QString::fromUtf8(PickText(regional_.swedish, "pausad", "paused")) : QString();
    // SetNote paints again by itself when the note changes, so no Paint call is needed here.
    ImageProgressCurrent->SetNote(note);
    ImageProgressAll->SetNote(note);
}

void MainWindow::MarkRowSkipped(std::size_t index, const std::string& reason,
                                const std::string& cause) {
    model_->SetSkipNote(index, ToQString(reason), ToQString(EscapeControlBytes(cause)));
}

// The text, the line count and the details are cleared together, since a line's number is also its
// index in skipDetails_.
void MainWindow::ClearSkipLog() {
    model_->ClearSkipNotes();
    txtSkipped->clear();
    skipLines_ = 0;
    skipDetails_.clear();
}

// Stores a detail for every line, even an empty one, to keep the numbering in step. The line must
// hold no line break: the text box would split it into two blocks, and later lines would get the
// wrong details.
void MainWindow::AppendSkipLine(const std::string& line, const std::string& detail) {
    txtSkipped->appendPlainText(ToQString(line));
    ++skipLines_;
    skipDetails_.push_back(detail);
}

std::string MainWindow::SkipLineDetail(int line) const {
    return line >= 0 && static_cast<std::size_t>(line) < skipDetails_.size()
               ? skipDetails_[static_cast<std::size_t>(line)]
               : std::string();
}

// Resets the bars and labels once after a finished run; the flag is cleared first, so further
// calls do nothing until another finished run is shown.
void MainWindow::ForgetFinishedRun() {
    if (running_ || !finishedRunShown_) return;
    finishedRunShown_ = false;
    SetProgressCurrent(0);
    SetProgressAll(0);
    SetSpeedText(SpeedLabelUnknown(regional_));
    SetRemainingTimeText(RemainingTimeLabelUnknown(regional_));
    // A log of skips stays: those rows are what the next run retries.
    if (lastRunOutcome_ == RunOutcome::Completed) ClearSkipLog();
}

void MainWindow::SetSkipLogColor(SkipLogColor color) {
    QPalette logPalette = txtSkipped->palette();
    const QColor text =
        ReadableOn(color == SkipLogColor::Green ? QColor(0, 128, 0) : QColor(128, 0, 0),
                   logPalette.color(QPalette::Base));
    // All three groups get the colour, so the log looks the same when the window loses focus or
    // the box is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        logPalette.setColor(group, QPalette::Text, text);
    }
    txtSkipped->setPalette(logPalette);
}

SkipLogWindow* MainWindow::ShowWholeLog() {
    // The window deletes itself on closing, so logWindow_ must read as null afterwards for the
    // next call to build a new one. While it is open, the same window gets the fresh text and
    // comes to the front.
    if (logWindow_ == nullptr) {
        logWindow_ = new SkipLogWindow(this, *dialogs_, *this, regional_.swedish);
        logWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Each line with the failed call behind it, which the skip log shows only as a tooltip.
    QStringList lines;
    const QTextDocument* log = txtSkipped->document();
    for (int i = 0; i < log->blockCount(); ++i) {
        QString line = log->findBlockByNumber(i).text();
        const std::string detail = SkipLineDetail(i);
        if (!detail.empty())
            line +=
                QStringLiteral(" (") + ToQString(EscapeControlBytes(detail)) + QStringLiteral(")");
        lines.push_back(line);
    }
    logWindow_->SetLogText(lines.join(QLatin1Char('\n')));
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
    return logWindow_;
}

// Applies the run's wish to one control, with exceptions while executing_ is set, so that flag
// must be set before the controls are disabled for the jobs. A null widget means the control stays
// as it is. Enabling is never held back.
void MainWindow::SetControlEnabled(RunControl control, bool enabled) {
    QWidget* widget = nullptr;
    // While the jobs are carried out the list can be looked through and jobs added to it.
    const bool staysOn = executing_ && !enabled;
    switch (control) {
        case RunControl::ListView:
            widget = staysOn ? nullptr : lvMain;
            break;
        case RunControl::AddFiles:
            widget = staysOn ? nullptr : btnAddFiles;
            break;
        case RunControl::AddFolder:
            widget = staysOn ? nullptr : btnAddFolder;
            break;
        case RunControl::ClearAll:
            widget = btnClearAll;
            break;
        case RunControl::BufferSize:
            widget = cbBufferSize;
            break;
        case RunControl::Run:
            // While the jobs are carried out the button is Stop, with Pause beside it.
            if (executing_ && !enabled) {
                btnRun->setText(QString::fromUtf8(PickText(regional_.swedish, "St&oppa", "S&top")));
                btnRun->setIcon(StopIcon(*btnRun));
                btnPause->show();
                btnSkipFile->show();
                LayOutClient(ClientArea->size());
                return;
            }
            btnRun->setText(QString::fromUtf8(PickText(regional_.swedish, "&Kör", "&Run")));
            btnRun->setIcon(RunIcon());
            widget = btnRun;
            break;
        case RunControl::Overwrite:
            widget = cbOverwrite;
            break;
        case RunControl::CopyFileDate:
            widget = cbCopyFileDate;
            break;
    }
    if (widget != nullptr) widget->setEnabled(enabled);
}

void MainWindow::SetBusyCursor(bool busy) {
    // Override cursors stack up in Qt, so a repeated true would need a second restore. Ignoring
    // repeats pairs each set with one restore.
    if (busy == busyCursor_) return;
    busyCursor_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::FocusSkipLog() {
    txtSkipped->setFocus(Qt::OtherFocusReason);
}

void MainWindow::FocusRunButton() {
    btnRun->setFocus(Qt::OtherFocusReason);
}

}  // namespace sorvalen
