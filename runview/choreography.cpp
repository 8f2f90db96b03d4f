/*
 * Carries a run's events and prompts onto a RunView: the narration base composes the texts, and
 * the hooks here place them on labels, bars and the skip log. The percentages on the bars, the
 * paused flag and the last remaining time are kept between calls, so that an unchanged percentage
 * is not drawn again and a resumed run gets its label back. BeginRun disables the controls and the
 * Completing phase enables them again. The list-owning variant also marks done rows and adds the
 * destination to skip lines whose source is listed more than once.
 */
#include "runview/choreography.h"

#include "engine/statistics.h"
#include "runview/run_texts.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"

#include <unordered_set>

namespace sorvalen {

namespace {

// The controls a run disables and enables, in their order on the window.
constexpr RunControl kRunControls[] = {
    RunControl::ListView,   RunControl::AddFiles, RunControl::AddFolder, RunControl::ClearAll,
    RunControl::BufferSize, RunControl::Run,      RunControl::Overwrite, RunControl::CopyFileDate,
};

}  // namespace

void ViewChoreography::SetControlsEnabled(bool enabled) {
    for (RunControl control : kRunControls) view_.SetControlEnabled(control, enabled);
}

// The current-file bar, then the whole-list bar.
void ViewChoreography::SetBothBars(int percent) {
    // The fields move together with the bars because ProgressChanged compares against them: after
    // a reset to 0, a report of 0 percent draws nothing and a report of 1 does.
    currentPercent_ = percent;
    view_.SetProgressCurrent(percent);
    allPercent_ = percent;
    view_.SetProgressAll(percent);
}

void ViewChoreography::BeginRun(const FigureTexts& unknown) {
    paused_ = false;
    remainingText_.clear();
    SetControlsEnabled(false);
    view_.FocusSkipLog();
    view_.SetBusyCursor(true);
    SetBothBars(0);
    view_.SetSpeedText(unknown.speed);
    view_.SetRemainingTimeText(unknown.remaining);
    view_.ClearSkipLog();
    view_.SetSkipLogColor(SkipLogColor::Maroon);
}

// Without a status text the label keeps its previous one.
void ViewChoreography::ShowPhase(RunPhase phase, const std::optional<std::string>& status) {
    if (status) view_.SetStatus(*status);
    if (phase == RunPhase::Completing) {
        SetControlsEnabled(true);
        view_.SetBusyCursor(false);
    }
}

void ViewChoreography::ShowJob(const JobStart& job, const std::string& status) {
    view_.SetStatus(status);
    view_.MarkRowCurrent(job.index);
}

// The two bars are compared separately: going from 40 and 10 percent to 41 and 10 redraws only the
// current-file bar.
void ViewChoreography::ProgressChanged(const RunProgress& progress) {
    if (progress.jobPercent != currentPercent_) {
        currentPercent_ = progress.jobPercent;
        view_.SetProgressCurrent(currentPercent_);
    }
    if (progress.runPercent != allPercent_) {
        allPercent_ = progress.runPercent;
        view_.SetProgressAll(allPercent_);
    }
}

void ViewChoreography::ShowLiveFigures(const FigureTexts& texts) {
    // The figures of a paused run stand still; its labels keep saying it is paused.
    if (paused_) return;
    view_.SetSpeedText(texts.speed);
    view_.SetFileRate(texts.fileRate);
    // Stored only while the run is not paused, so SetPaused finds the text from before the pause.
    remainingText_ = texts.remaining;
    view_.SetRemainingTimeText(remainingText_);
}

void ViewChoreography::SetPaused(bool paused) {
    // A repeated call with the same state leaves the labels alone.
    if (paused == paused_) return;
    paused_ = paused;
    view_.SetProgressPaused(paused);
    const Regional& regional = RegionalChoices();
    if (paused) {
        view_.SetRemainingTimeText(RemainingTimePaused(regional));
    } else {
        // Empty until the first live figures of a run arrive, as BeginRun clears it; a resume
        // before then shows the unknown label.
        view_.SetRemainingTimeText(remainingText_.empty() ? RemainingTimeLabelUnknown(regional)
                                                          : remainingText_);
    }
}

void ViewChoreography::ShowSkip(const JobSkip& skip, const SkipTexts& texts) {
    view_.MarkRowSkipped(skip.index, texts.reason, texts.cause);
    view_.AppendSkipLine(texts.line, texts.cause);
}

// Rebuilds the set from all rows: the sources A, B, A leave only A in it, and a third A changes
// nothing. It is const, with mutable results, because SkipLineFor needs it too.
void ListOwnerChoreography::CountTwiceListed() const {
    std::unordered_set<std::string> seen;
    twiceListed_.clear();
    countedRows_ = list_.Count();
    for (std::size_t i = 0; i < countedRows_; ++i) {
        const std::string source = list_.Row(i).SourcePath();
        if (!seen.insert(source).second) twiceListed_.insert(source);
    }
}

void ListOwnerChoreography::RunStarted(std::size_t jobCount) {
    CountTwiceListed();
    ViewChoreography::RunStarted(jobCount);
}

std::string ListOwnerChoreography::SkipLineFor(const JobSkip& skip) const {
    // Jobs added during the run may list a source a second time.
    if (list_.Count() != countedRows_) CountTwiceListed();
    // The index is checked before Row is asked for it; a skip without such a row gets the plain
    // line.
    if (twiceListed_.count(skip.sourcePath) == 0 || skip.index >= list_.Count()) {
        return ViewChoreography::SkipLineFor(skip);
    }
    return SkipLineWithDestination(RegionalChoices(), skip.sourcePath,
                                   list_.Row(skip.index).DestinationPath(), skip.reason);
}

void ViewChoreography::EndTransfer(const TransferTotals& totals, const FigureTexts& end) {
    // The view's pause display is lifted first, so a run that ends while paused does not leave its
    // bars marked as paused.
    if (paused_) {
        paused_ = false;
        view_.SetProgressPaused(false);
    }
    remainingText_.clear();
    if (totals.stopped) {
        // The bars stay where the run stopped, and the speed stays the one it showed: a second,
        // other figure for the same run would only puzzle.
        view_.SetRemainingTimeText(end.remaining);
        return;
    }
    // Set outright, since the last progress report may have been lower, and ProgressChanged draws
    // only what it is told.
    SetBothBars(100);
    view_.SetSpeedText(end.speed);
    view_.SetFileRate(end.fileRate);
    view_.SetRemainingTimeText(end.remaining);
}

void ViewChoreography::ShowAllDone(const std::string& text) {
    // Replaces the maroon that BeginRun sets for the run.
    view_.SetSkipLogColor(SkipLogColor::Green);
    view_.AppendSkipLine(text, "");
}

// Any other outcome leaves the focus where it is.
void ViewChoreography::RunFinished(RunOutcome outcome) {
    if (outcome == RunOutcome::Skipped || outcome == RunOutcome::Stopped) view_.FocusRunButton();
    if (outcome == RunOutcome::Completed) view_.FocusSkipLog();
}

void ViewChoreography::DestinationNotice(const std::string& message) {
    ShowWarning(view_, RegionalChoices().swedish, message);
}

ConflictAnswer ViewChoreography::ResolveConflict(const ConflictQuestion& question) {
    return view_.AskConflict(MakeConflictTexts(RegionalChoices(), question));
}

void ViewChoreography::SkippedWarning(const std::string& message) {
    // Nothing went wrong with the program: some files need another look.
    retryAsked_ =
        view_.WarnOfSkips(PickText(RegionalChoices().swedish, "Varning", "Warning"), message);
}

SkipChoice ViewChoreography::ResolveSkip(const SkipQuestion& question) {
    return view_.AskAboutSkip(PickText(RegionalChoices().swedish, "Fel", "Error"),
                              SkipQuestionText(RegionalChoices(), question));
}

}  // namespace sorvalen
