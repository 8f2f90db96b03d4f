/*
 * Turns each run event into a closure that repeats the same call on whichever observer it is later
 * given, and hands it to Post, which a derived class supplies. Arguments are captured by value, so
 * a closure may run after the event method has returned and its references are gone. The relay
 * holds no state and merges nothing; the order of events rests on Post alone.
 */
#include "runview/events_relay.h"

namespace sorvalen {

void RunEventsRelay::RunStarted(std::size_t jobCount) {
    Post([jobCount](RunEvents& e) { e.RunStarted(jobCount); });
}

void RunEventsRelay::PhaseChanged(RunPhase phase) {
    Post([phase](RunEvents& e) { e.PhaseChanged(phase); });
}

void RunEventsRelay::SummaryMeasured(const JobSummary& summary) {
    Post([summary](RunEvents& e) { e.SummaryMeasured(summary); });
}

void RunEventsRelay::JobStarted(const JobStart& job) {
    // The texts are the job's: copied for the thread that shows them.
    Post([index = job.index, count = job.count, move = job.move,
          fileName = std::string(job.fileName), sourcePath = std::string(job.sourcePath),
          destinationPath = std::string(job.destinationPath)](RunEvents& e) {
        // The braces fill JobStart by position, so their order must follow its fields. The object
        // lives only for this call: an observer that needs the paths later copies them, as
        // RunNarration does.
        e.JobStarted({index, count, move, fileName, sourcePath, destinationPath});
    });
}

void RunEventsRelay::ProgressChanged(const RunProgress& progress) {
    Post([progress](RunEvents& e) { e.ProgressChanged(progress); });
}

void RunEventsRelay::CopyHashed(const CopyHash& hash) {
    // A plain capture is enough here, as the copied CopyHash carries its own path string.
    Post([hash](RunEvents& e) { e.CopyHashed(hash); });
}

void RunEventsRelay::JobLeftAlone(const LeftAloneJob& job) {
    Post([job](RunEvents& e) { e.JobLeftAlone(job); });
}

void RunEventsRelay::JobResumed(const ResumedJob& resumed) {
    Post([resumed](RunEvents& e) { e.JobResumed(resumed); });
}

void RunEventsRelay::CopiedUnderFittingName(const FittedName& fitted) {
    Post([fitted](RunEvents& e) { e.CopiedUnderFittingName(fitted); });
}

void RunEventsRelay::MetadataLost(const MetadataNotKept& lost) {
    Post([lost](RunEvents& e) { e.MetadataLost(lost); });
}

void RunEventsRelay::LiveFiguresChanged(const LiveFigures& figures) {
    Post([figures](RunEvents& e) { e.LiveFiguresChanged(figures); });
}

void RunEventsRelay::JobSkipped(const JobSkip& skip) {
    Post([skip](RunEvents& e) { e.JobSkipped(skip); });
}

void RunEventsRelay::JobDone(std::size_t index) {
    Post([index](RunEvents& e) { e.JobDone(index); });
}

void RunEventsRelay::TransferFinished(const TransferTotals& totals) {
    Post([totals](RunEvents& e) { e.TransferFinished(totals); });
}

void RunEventsRelay::AllJobsDone() {
    Post([](RunEvents& e) { e.AllJobsDone(); });
}

void RunEventsRelay::RunFinished(RunOutcome outcome) {
    Post([outcome](RunEvents& e) { e.RunFinished(outcome); });
}

}  // namespace sorvalen
