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
    currentPercent_ = percent;
    view_.SetProgressCurrent(percent);
    allPercent_ = percent;
    view_.SetProgressAll(percent);
}

void ViewChoreography::RunStarted(std::size_t jobCount) {
    hashes_.clear();
    filesDone_ = 0;
    runFiles_ = static_cast<std::int64_t>(jobCount);
    jobShown_ = false;
    paused_ = false;
    remainingText_.clear();
    SetControlsEnabled(false);
    view_.FocusSkipLog();
    view_.SetBusyCursor(true);
    SetBothBars(0);
    view_.SetSpeedText(SpeedLabelUnknown(regional_));
    view_.SetRemainingTimeText(RemainingTimeLabelUnknown(regional_));
    view_.ClearSkipLog();
    view_.SetSkipLogColor(SkipLogColor::Maroon);
}

void ViewChoreography::PhaseChanged(RunPhase phase) {
    if (const std::optional<std::string> status = PhaseStatus(regional_, phase)) {
        view_.SetStatus(*status);
    }
    if (phase == RunPhase::Completing) {
        SetControlsEnabled(true);
        view_.SetBusyCursor(false);
    }
}

void ViewChoreography::SummaryMeasured(const JobSummary& summary) {
    view_.SetSummary(summary.line);
}

void ViewChoreography::JobStarted(const JobStart& job) {
    view_.SetStatus(StatusLine(regional_, job));
    view_.MarkRowCurrent(job.index);
    lastJob_ = job;
    jobShown_ = true;
    // Rows added during the run count from the job that first sees them.
    runFiles_ = static_cast<std::int64_t>(job.count);
    ShowJobPlaces();
}

void ViewChoreography::ShowJobPlaces() {
    if (!jobShown_) return;
    view_.SetJobPlaces(JobPlacesLine(regional_, filesDone_, runFiles_, lastJob_.sourcePath,
                                     lastJob_.destinationPath));
}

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

void ViewChoreography::LiveFiguresChanged(const LiveFigures& figures) {
    // The figures of a paused run stand still; its labels keep saying it is paused.
    if (paused_) return;
    view_.SetSpeedText(SpeedLabel(regional_, figures.runDoneBytes, figures.elapsedMs));
    view_.SetFileRate(FileRateText(regional_, filesDone_, figures.elapsedMs));
    remainingText_ = RemainingTimeText(regional_, figures.remainingMs);
    view_.SetRemainingTimeText(remainingText_);
}

void ViewChoreography::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    view_.SetProgressPaused(paused);
    if (paused) {
        view_.SetRemainingTimeText(RemainingTimePaused(regional_));
    } else {
        view_.SetRemainingTimeText(remainingText_.empty() ? RemainingTimeLabelUnknown(regional_)
                                                          : remainingText_);
    }
}

void ViewChoreography::JobSkipped(const JobSkip& skip) {
    view_.MarkRowSkipped(skip.index, ReasonText(regional_.swedish, skip.reason),
                         CauseText(regional_.swedish, skip.cause));
    view_.AppendSkipLine(SkipLineFor(skip), CauseText(regional_.swedish, skip.cause));
}

void ViewChoreography::JobLeftAlone(const LeftAloneJob& job) {
    view_.AppendSkipLine(LeftAloneLine(regional_, job), "");
}

void ViewChoreography::CopiedUnderFittingName(const FittedName& fitted) {
    view_.AppendSkipLine(FittedNameLine(regional_, fitted), "");
}

void ViewChoreography::MetadataLost(const MetadataNotKept& lost) {
    view_.AppendSkipLine(MetadataLostLine(regional_, lost), "");
}

std::string ViewChoreography::SkipLineFor(const JobSkip& skip) const {
    return SkipLine(regional_.swedish, skip.sourcePath, skip.reason);
}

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
    if (twiceListed_.count(skip.sourcePath) == 0 || skip.index >= list_.Count()) {
        return ViewChoreography::SkipLineFor(skip);
    }
    return SkipLineWithDestination(RegionalChoices(), skip.sourcePath,
                                   list_.Row(skip.index).DestinationPath(), skip.reason);
}

void ViewChoreography::JobDone(std::size_t /*index*/) {
    ++filesDone_;
    ShowJobPlaces();
}

void ViewChoreography::TransferFinished(const TransferTotals& totals) {
    if (paused_) {
        paused_ = false;
        view_.SetProgressPaused(false);
    }
    remainingText_.clear();
    if (totals.stopped) {
        // The bars stay where the run stopped, and the speed stays the one it showed: a second,
        // other figure for the same run would only puzzle.
        view_.SetRemainingTimeText(StoppedText(regional_));
        return;
    }
    SetBothBars(100);
    view_.SetSpeedText(SpeedLabel(regional_, totals.doneBytes, totals.elapsedMs));
    view_.SetFileRate(FileRateText(regional_, filesDone_, totals.elapsedMs));
    view_.SetRemainingTimeText(FinishedText(regional_));
}

void ViewChoreography::AllJobsDone() {
    view_.SetSkipLogColor(SkipLogColor::Green);
    view_.AppendSkipLine(AllDoneText(regional_), "");
}

void ViewChoreography::RunFinished(RunOutcome outcome) {
    if (outcome == RunOutcome::Skipped || outcome == RunOutcome::Stopped) view_.FocusRunButton();
    if (outcome == RunOutcome::Completed) view_.FocusSkipLog();
}

void ViewChoreography::NetworkNotice(const std::string& message) {
    ShowInformation(view_, regional_.swedish, message);
}

void ViewChoreography::DestinationNotice(const std::string& message) {
    ShowWarning(view_, regional_.swedish, message);
}

bool ViewChoreography::ConfirmRun() {
    return AskYesNo(view_, regional_.swedish);
}

ConflictAnswer ViewChoreography::ResolveConflict(const ConflictQuestion& question) {
    return view_.AskConflict(MakeConflictTexts(regional_, question));
}

void ViewChoreography::SkippedWarning(const std::string& message) {
    // Nothing went wrong with the program: some files need another look.
    retryAsked_ = view_.WarnOfSkips(PickText(regional_.swedish, "Varning", "Warning"), message);
}

SkipChoice ViewChoreography::ResolveSkip(const SkipQuestion& question) {
    return view_.AskAboutSkip(PickText(regional_.swedish, "Fel", "Error"),
                              SkipQuestionText(regional_, question));
}

void ViewChoreography::FinalReport(const std::string& report) {
    ShowInformation(view_, regional_.swedish, report);
}

}  // namespace sorvalen
