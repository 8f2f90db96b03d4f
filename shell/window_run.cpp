#include "shell/window_run.h"

#include <QMetaObject>
#include <QThread>
#include <utility>

namespace sorvalen {

void QueuedRunEvents::Post(std::function<void(RunEvents&)> call) {
    if (QThread::currentThread() == receiver_.thread()) {
        call(target_);
        return;
    }
    RunEvents* target = &target_;
    QMetaObject::invokeMethod(
        &receiver_, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
}

void QueuedRunEvents::RunStarted(std::size_t jobCount) {
    Post([jobCount](RunEvents& e) { e.RunStarted(jobCount); });
}

void QueuedRunEvents::PhaseChanged(RunPhase phase) {
    Post([phase](RunEvents& e) { e.PhaseChanged(phase); });
}

void QueuedRunEvents::SummaryMeasured(const JobSummary& summary) {
    Post([summary](RunEvents& e) { e.SummaryMeasured(summary); });
}

void QueuedRunEvents::JobStarted(const JobStart& job) {
    Post([job](RunEvents& e) { e.JobStarted(job); });
}

void QueuedRunEvents::ProgressChanged(const RunProgress& progress) {
    Post([progress](RunEvents& e) { e.ProgressChanged(progress); });
}

void QueuedRunEvents::LiveFiguresChanged(const LiveFigures& figures) {
    Post([figures](RunEvents& e) { e.LiveFiguresChanged(figures); });
}

void QueuedRunEvents::JobSkipped(const JobSkip& skip) {
    Post([skip](RunEvents& e) { e.JobSkipped(skip); });
}

void QueuedRunEvents::JobDone(std::size_t index) {
    Post([index](RunEvents& e) { e.JobDone(index); });
}

void QueuedRunEvents::TransferFinished(const TransferTotals& totals) {
    Post([totals](RunEvents& e) { e.TransferFinished(totals); });
}

void QueuedRunEvents::AllJobsDone() {
    Post([](RunEvents& e) { e.AllJobsDone(); });
}

void QueuedRunEvents::RunFinished(RunOutcome outcome) {
    Post([outcome](RunEvents& e) { e.RunFinished(outcome); });
}

WindowRun::WindowRun(QObject& receiver, RunView& view, JobList& list, const RunOptions& options,
                     FileSystem& fs, const Regional& regional, const std::atomic<bool>& terminating)
    : shown_(view, regional, list),
      queued_(receiver, shown_),
      run_(RunContext{list, queued_, shown_, options, clock_, fs, drives_, regional, terminating}),
      started_(clock_.TickCount()) {}

WindowRun::~WindowRun() {
    Join();
}

std::optional<RunOutcome> WindowRun::Prepare() {
    return run_.Prepare();
}

void WindowRun::Start(std::function<void()> finished) {
    worker_ = std::thread([this, finished = std::move(finished)] {
        try {
            run_.Execute();
        } catch (...) {
            // Only the start can throw (no memory for the buffer); the completion still gives
            // the window its controls back.
        }
        finished();
    });
}

void WindowRun::Join() {
    if (worker_.joinable()) worker_.join();
}

RunOutcome WindowRun::Complete() {
    Join();
    return run_.Complete();
}

std::int64_t WindowRun::ElapsedMs() {
    return static_cast<std::uint32_t>(clock_.TickCount() - started_);
}

}  // namespace sorvalen
