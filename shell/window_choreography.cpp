#include "shell/window_choreography.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>

namespace sorvalen {

namespace {

// How often a waiting jobs' thread looks whether the program is closing.
constexpr auto kTerminationPoll = std::chrono::milliseconds(100);

}  // namespace

WindowChoreography::WindowChoreography(QObject& receiver, RunView& view, const Regional& regional,
                                       JobList& list, const std::atomic<bool>& terminating,
                                       bool confirmed)
    : ListOwnerChoreography(view, regional, list),
      receiver_(receiver),
      terminating_(terminating),
      confirmed_(confirmed) {}

WindowChoreography::~WindowChoreography() {
    CancelQuestions();
}

template <typename Answer>
void WindowChoreography::Give(Pending<Answer>& pending, const Answer& answer) {
    {
        const std::lock_guard<std::mutex> lock(pending.mutex);
        if (pending.done) return;
        pending.done = true;
        pending.answer = answer;
    }
    pending.answered.notify_all();
}

void WindowChoreography::CancelQuestions() {
    std::function<void()> cancel;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        cancel = cancelPending_;
    }
    if (cancel) cancel();
}

template <typename Answer>
Answer WindowChoreography::AskOnWindowThread(std::function<Answer()> ask, Answer fallback) {
    if (QThread::currentThread() == receiver_.thread()) return ask();
    auto pending = std::make_shared<Pending<Answer>>();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return fallback;
        cancelPending_ = [pending, fallback] { Give(*pending, fallback); };
    }
    // No nested waiting on the window's thread: the question is one more queued call there,
    // behind the events sent before it, and only this thread waits.
    QMetaObject::invokeMethod(
        &receiver_,
        [pending, ask = std::move(ask)] {
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                // Cancelled: the run, and this object with it, may be gone.
                if (pending->done) return;
            }
            Give(*pending, ask());
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->done && !terminating_.load()) {
        pending->answered.wait_for(lock, kTerminationPoll);
    }
    const Answer answer = pending->done ? pending->answer : fallback;
    // A question given up (the program closing) is not shown any more.
    pending->done = true;
    lock.unlock();
    const std::lock_guard<std::mutex> guard(mutex_);
    cancelPending_ = nullptr;
    return answer;
}

bool WindowChoreography::ConfirmRun() {
    return confirmed_ || ListOwnerChoreography::ConfirmRun();
}

ConflictAnswer WindowChoreography::ResolveConflict(const ConflictQuestion& question) {
    return AskOnWindowThread<ConflictAnswer>(
        [this, question] { return ListOwnerChoreography::ResolveConflict(question); },
        ConflictAnswer{});
}

SkipChoice WindowChoreography::ResolveSkip(const SkipQuestion& question) {
    return AskOnWindowThread<SkipChoice>(
        [this, question] { return ListOwnerChoreography::ResolveSkip(question); },
        SkipChoice::Skip);
}

}  // namespace sorvalen
