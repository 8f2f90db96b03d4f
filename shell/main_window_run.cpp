// The main window's run: its start, its end on the window's thread and how the desktop hears of
// the end.
#include "shell/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "engine/options.h"
#include "shell/desktop_signals.h"
#include "shell/keep_awake.h"
#include "shell/window_run.h"
#include "toolkit/language.h"

namespace sorvalen {

void MainWindow::onRunClicked() {
    StartRun(false);
}

void MainWindow::StartRun(bool confirmed) {
    if (commandActive_) return;
    // Held until the run ends: no other command starts meanwhile.
    commandActive_ = true;
    running_ = true;
    SetListCommandsEnabled(false);
    RunOptions options;
    options.bufferSizeIndex = cbBufferSize->currentIndex();
    options.overwrite = cbOverwrite->isChecked();
    options.copyFileDate = cbCopyFileDate->isChecked();
    options.conflictMode = ChosenConflictMode();
    options.skipIdentical = mnuMainOptionsSkipIdentical->isChecked();
    options.exactNames = mnuMainOptionsExactNames->isChecked();
    options.jobs = runJobs_;
    // A verified run reads every byte anyway: its hashes are kept for "Save checksums...".
    // Without it the window hashes nothing, so clones and server-side copies stay as fast.
    options.verify = mnuMainOptionsVerify->isChecked();
    options.resume = mnuMainOptionsResume->isChecked();
    options.hashCopies = options.verify;
    options.askOnError = mnuMainOptionsErrorsAsk->isChecked();
    options.lowPriority = mnuMainOptionsLowPriority->isChecked();
    run_ = std::make_unique<WindowRun>(*this, *this, jobs_, options, *fs_, regional_, terminating_,
                                       confirmed);
    run_->SetSpeedLimit(speedLimit_);
    if (const std::optional<RunOutcome> outcome = run_->Prepare()) {
        EndRun(*outcome);
        return;
    }
    if (!HasSwitch("/ALLOWSLEEP", false)) runKeepsAwake_ = keepAwake_->RunOn();
    executing_ = true;
    // Jobs can be added while the run goes: they join the end of its queue. The list is read,
    // never changed, by the commands left on.
    mnuMainFileOpenList->setEnabled(true);
    mnuMainFileSaveList->setEnabled(true);
    ShowRunCommands(true);
    run_->Start([this] {
        QMetaObject::invokeMethod(
            this, [this] { FinishRun(); }, Qt::QueuedConnection);
    });
}

void MainWindow::StopRun() {
    if (!executing_ || !run_) return;
    run_->Stop();
    // Nothing more to press: the run is ending.
    btnRun->setEnabled(false);
    btnPause->setEnabled(false);
    btnSkipFile->setEnabled(false);
    actStop->setEnabled(false);
    actPause->setEnabled(false);
    actSkipFile->setEnabled(false);
}

void MainWindow::onPauseClicked() {
    if (!executing_ || !run_) return;
    const bool paused = !run_->Paused();
    run_->Pause(paused);
    btnPause->setChecked(paused);
    // The button says what it does next.
    btnPause->setText(QString::fromUtf8(paused ? PickText(regional_.swedish, "Fortsä&tt", "Resu&me")
                                               : PickText(regional_.swedish, "&Paus", "&Pause")));
    actPause->setText(QString::fromUtf8(paused ? PickText(regional_.swedish, "&Fortsätt", "&Resume")
                                               : PickText(regional_.swedish, "&Paus", "&Pause")));
}

void MainWindow::FinishRun() {
    if (!run_) return;
    if (addingDuringRun_) {
        // The completion changes the list: it follows the addition under way.
        finishPending_ = true;
        return;
    }
    // The jobs are over: from here the button is Run again (the completion enables it).
    executing_ = false;
    ShowRunCommands(false);
    LayOutClient(ClientArea->size());
    EndRun(run_->Complete());
}

void MainWindow::AdditionDuringRunEnded() {
    if (!finishPending_) return;
    finishPending_ = false;
    QMetaObject::invokeMethod(
        this, [this] { FinishRun(); }, Qt::QueuedConnection);
}

void MainWindow::EndRun(RunOutcome outcome) {
    lastRunOutcome_ = outcome;
    finishedRunShown_ = true;
    const std::int64_t elapsedMs = run_->ElapsedMs();
    lastHashes_ = run_->Hashes();
    const bool retry = outcome == RunOutcome::Skipped && run_->RetryAsked();
    run_.reset();
    executing_ = false;
    ShowRunCommands(false);
    if (runKeepsAwake_) keepAwake_->RunOff();
    runKeepsAwake_ = false;
    running_ = false;
    commandActive_ = false;
    SetListCommandsEnabled(true);
    SaveListNow();
    AnnounceRunEnd(outcome, elapsedMs);
    // Closed during the run: the window goes now that the run has ended.
    if (closeAfterRun_) {
        close();
        return;
    }
    // "Retry" in the warning: the rows that stayed run again, already confirmed.
    if (retry) QTimer::singleShot(0, this, [this] { StartRun(true); });
}

void MainWindow::SetListCommandsEnabled(bool enabled) {
    mnuMainFileOpenList->setEnabled(enabled);
    mnuMainFileSaveList->setEnabled(enabled);
    mnuMainFileSaveChecksums->setEnabled(enabled && !lastHashes_.empty());
    mnuMainOptionsVerify->setEnabled(enabled);
    // Taken by the run's threads as they start.
    if (mnuMainOptionsLowPriority != nullptr) mnuMainOptionsLowPriority->setEnabled(enabled);
    mnuMainOptionsResume->setEnabled(enabled);
    actRemoveFromList->setEnabled(enabled);
    UpdateOrderCommands();
    UpdateConflictOptions();
}

void MainWindow::AnnounceRunEnd(RunOutcome outcome, std::int64_t elapsedMs) {
    if (taskbarPercent_ >= 0) {
        desktop_->TaskbarProgress(0.0, false);
        taskbarPercent_ = -1;
    }
    if (outcome != RunOutcome::Completed && outcome != RunOutcome::Skipped) return;
    if (elapsedMs < notifyAfterMs_ || isActiveWindow()) return;
    const bool swedish = regional_.swedish;
    std::string body = PickText(swedish, "Klar! OK.", "Done! OK.");
    if (outcome == RunOutcome::Skipped) {
        const std::string count = std::to_string(skipLines_);
        if (swedish) {
            body = count + (skipLines_ == 1 ? " fil hoppades över." : " filer hoppades över.");
        } else {
            body = count + (skipLines_ == 1 ? " file was skipped." : " files were skipped.");
        }
    }
    // "Show" brings the window forward, if it is still there.
    desktop_->NotifyWithShow(ApplicationTitle(), body, PickText(swedish, "Visa", "Show"),
                             [window = QPointer<MainWindow>(this)] {
                                 if (window) window->BringToFront();
                             });
}

}  // namespace sorvalen
