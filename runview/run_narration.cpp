/*
 * Composes the texts for a run's events in the regional language and passes them to display hooks
 * that a derived class overrides. The number of files done, the run's total and the last started
 * job's paths are shared between events, and the line of places is built from them. RunStarted
 * resets the counts, so it has to precede the other events of a run.
 */
#include "runview/run_narration.h"

#include "engine/statistics.h"
#include "runview/run_texts.h"

namespace sorvalen {

void RunNarration::RunStarted(std::size_t jobCount) {
    hashes_.clear();
    filesDone_ = 0;
    runFiles_ = static_cast<std::int64_t>(jobCount);
    // Keeps TellJobPlaces silent until a job has started, so the paths of an earlier run are not
    // shown.
    jobShown_ = false;
    BeginRun({SpeedLabelUnknown(regional_), "", RemainingTimeLabelUnknown(regional_)});
}

void RunNarration::PhaseChanged(RunPhase phase) {
    ShowPhase(phase, PhaseStatus(regional_, phase));
}

void RunNarration::JobStarted(const JobStart& job) {
    ShowJob(job, ShowsJobStatus() ? StatusLine(regional_, job) : std::string());
    // Kept only for the line of its places, where there is one.
    if (ShowsJobPlaces()) {
        lastSourcePath_ = job.sourcePath;
        lastDestinationPath_ = job.destinationPath;
    }
    jobShown_ = true;
    // Rows added during the run count from the job that first sees them.
    runFiles_ = static_cast<std::int64_t>(job.count);
    TellJobPlaces();
}

// Told at a job's start and again when one is done: with three files, finishing the first repeats
// the line with 1 of 3 and the same paths.
void RunNarration::TellJobPlaces() {
    if (!jobShown_ || !ShowsJobPlaces()) return;
    ShowJobPlaces(
        JobPlacesLine(regional_, filesDone_, runFiles_, lastSourcePath_, lastDestinationPath_));
}

void RunNarration::LiveFiguresChanged(const LiveFigures& figures) {
    ShowLiveFigures({SpeedLabel(regional_, figures.runDoneBytes, figures.elapsedMs),
                     FileRateText(regional_, filesDone_, figures.elapsedMs),
                     RemainingTimeText(regional_, figures.remainingMs)});
}

// SkipLineFor is virtual, so a derived class can change the line alone while the reason and cause
// stay as composed here.
void RunNarration::JobSkipped(const JobSkip& skip) {
    ShowSkip(skip, {SkipLineFor(skip), ReasonText(regional_.swedish, skip.reason),
                    CauseText(regional_.swedish, skip.cause), SkipLineWithCause(regional_, skip)});
}

std::string RunNarration::SkipLineFor(const JobSkip& skip) const {
    return SkipLine(regional_.swedish, skip.sourcePath, skip.reason);
}

void RunNarration::JobLeftAlone(const LeftAloneJob& job) {
    ShowNote(NoteKind::LeftAlone, LeftAloneLine(regional_, job));
}

void RunNarration::CopiedUnderFittingName(const FittedName& fitted) {
    ShowNote(NoteKind::FittedName, FittedNameLine(regional_, fitted));
}

void RunNarration::JobResumed(const ResumedJob& resumed) {
    ShowNote(NoteKind::Resumed, ResumedLine(regional_, resumed));
}

void RunNarration::MetadataLost(const MetadataNotKept& lost) {
    ShowNote(NoteKind::MetadataLost, MetadataLostLine(regional_, lost));
}

void RunNarration::JobDone(std::size_t /*index*/) {
    // Counted before the line is told, so that it includes this file. Skipped jobs do not pass
    // here and stay out of the file rate.
    ++filesDone_;
    TellJobPlaces();
}

void RunNarration::TransferFinished(const TransferTotals& totals) {
    EndTransfer(totals, {SpeedLabel(regional_, totals.doneBytes, totals.elapsedMs),
                         FileRateText(regional_, filesDone_, totals.elapsedMs),
                         totals.stopped ? StoppedText(regional_) : FinishedText(regional_)});
}

void RunNarration::AllJobsDone() {
    ShowAllDone(AllDoneText(regional_));
}

}  // namespace sorvalen
