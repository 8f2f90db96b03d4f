// The window's choreography of a run whose jobs are carried out on a thread of their own: the
// questions about an existing destination file and about a failed job come from that thread,
// are asked on the window's thread, and the jobs' thread waits for the answer.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "runview/choreography.h"

namespace sorvalen {

class WindowChoreography : public ListOwnerChoreography {
  public:
    // receiver: the window, whose thread shows the question; terminating: the program is
    // closing, so a question still waiting is answered Skip. confirmed: the user has already
    // asked for this run (Retry), so it is not confirmed again.
    WindowChoreography(QObject& receiver, RunView& view, const Regional& regional, JobList& list,
                       const std::atomic<bool>& terminating, bool confirmed = false);
    ~WindowChoreography() override;
    WindowChoreography(const WindowChoreography&) = delete;
    WindowChoreography& operator=(const WindowChoreography&) = delete;

    bool ConfirmRun() override;
    ConflictAnswer ResolveConflict(const ConflictQuestion& question) override;
    SkipChoice ResolveSkip(const SkipQuestion& question) override;
    // The run is going away: a question still waiting, and every later one, is answered Skip
    // at once, and a question not yet shown is not shown.
    void CancelQuestions();

  private:
    // One question on its way between the two threads.
    template <typename Answer>
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        Answer answer;
    };
    template <typename Answer>
    static void Give(Pending<Answer>& pending, const Answer& answer);
    // Asks on the window's thread and waits for the answer there; fallback when cancelled.
    template <typename Answer>
    Answer AskOnWindowThread(std::function<Answer()> ask, Answer fallback);

    QObject& receiver_;
    const std::atomic<bool>& terminating_;
    const bool confirmed_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> cancelPending_;  // answers the question on its way with its fallback
};

}  // namespace sorvalen
