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

WindowRun::WindowRun(QObject& receiver, RunView& view, JobList& list, const RunOptions& options,
                     FileSystem& fs, const Regional& regional, const std::atomic<bool>& terminating,
                     bool confirmed)
    : shown_(receiver, view, regional, list, terminating, confirmed),
      queued_(receiver, shown_),
      run_(RunContext{list, queued_, shown_, options, clock_, fs, drives_, regional, terminating,
                      &control_}),
      started_(clock_.TickCount()) {}

WindowRun::~WindowRun() {
    // A paused run would otherwise wait for a Resume that never comes.
    control_.Stop();
    // A question about an existing file still waiting would keep the jobs' thread from ending.
    shown_.CancelQuestions();
    Join();
}

void WindowRun::Pause(bool paused) {
    if (paused) {
        control_.Pause();
    } else {
        control_.Resume();
    }
    shown_.SetPaused(paused);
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
