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
                                       JobList& list, const std::atomic<bool>& terminating)
    : ListOwnerChoreography(view, regional, list), receiver_(receiver), terminating_(terminating) {}

WindowChoreography::~WindowChoreography() {
    CancelQuestions();
}

void WindowChoreography::Answer(Pending& pending, const ConflictAnswer& answer) {
    {
        const std::lock_guard<std::mutex> lock(pending.mutex);
        if (pending.done) return;
        pending.done = true;
        pending.answer = answer;
    }
    pending.answered.notify_all();
}

void WindowChoreography::CancelQuestions() {
    std::shared_ptr<Pending> pending;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        pending = pending_;
    }
    if (pending) Answer(*pending, ConflictAnswer{});
}

ConflictAnswer WindowChoreography::ResolveConflict(const ConflictQuestion& question) {
    if (QThread::currentThread() == receiver_.thread()) {
        return ListOwnerChoreography::ResolveConflict(question);
    }
    auto pending = std::make_shared<Pending>();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return ConflictAnswer{};
        pending_ = pending;
    }
    // No nested waiting on the window's thread: the question is one more queued call there,
    // behind the events sent before it, and only this thread waits.
    QMetaObject::invokeMethod(
        &receiver_,
        [this, pending, question] {
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                // Cancelled: the run, and this object with it, may be gone.
                if (pending->done) return;
            }
            Answer(*pending, ListOwnerChoreography::ResolveConflict(question));
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->done && !terminating_.load()) {
        pending->answered.wait_for(lock, kTerminationPoll);
    }
    const ConflictAnswer answer = pending->done ? pending->answer : ConflictAnswer{};
    // A question given up (the program closing) is not shown any more.
    pending->done = true;
    lock.unlock();
    const std::lock_guard<std::mutex> guard(mutex_);
    if (pending_ == pending) pending_.reset();
    return answer;
}

}  // namespace sorvalen
