// The window's choreography of a run whose jobs are carried out on a thread of their own: the
// question about an existing destination file comes from that thread, is asked on the window's
// thread, and the jobs' thread waits for the answer.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "runview/choreography.h"

namespace sorvalen {

class WindowChoreography : public ListOwnerChoreography {
  public:
    // receiver: the window, whose thread shows the question; terminating: the program is
    // closing, so a question still waiting is answered Skip.
    WindowChoreography(QObject& receiver, RunView& view, const Regional& regional, JobList& list,
                       const std::atomic<bool>& terminating);
    ~WindowChoreography() override;
    WindowChoreography(const WindowChoreography&) = delete;
    WindowChoreography& operator=(const WindowChoreography&) = delete;

    ConflictAnswer ResolveConflict(const ConflictQuestion& question) override;
    // The run is going away: a question still waiting, and every later one, is answered Skip
    // at once, and a question not yet shown is not shown.
    void CancelQuestions();

  private:
    // One question on its way between the two threads.
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        ConflictAnswer answer;
    };
    static void Answer(Pending& pending, const ConflictAnswer& answer);

    QObject& receiver_;
    const std::atomic<bool>& terminating_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<Pending> pending_;
};

}  // namespace sorvalen
