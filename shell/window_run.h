// A run of the window: confirmed and completed on the window's thread, its jobs carried out on
// a thread of their own, its events brought back to the window's thread in order.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "platform/clock.h"
#include "platform/mounts.h"
#include "runview/choreography.h"
#include "runview/events_relay.h"
#include "shell/window_choreography.h"

namespace sorvalen {

// Forwards every event to target on receiver's thread: at once when called there, otherwise
// queued behind the earlier ones.
class QueuedRunEvents : public RunEventsRelay {
  public:
    QueuedRunEvents(QObject& receiver, RunEvents& target) : receiver_(receiver), target_(target) {}

  protected:
    void Post(std::function<void(RunEvents&)> call) override;

  private:
    QObject& receiver_;
    RunEvents& target_;
};

class WindowRun {
  public:
    // receiver: the window, whose thread owns the list and the widgets; everything passed in
    // outlives the run.
    WindowRun(QObject& receiver, RunView& view, JobList& list, const RunOptions& options,
              FileSystem& fs, const Regional& regional, const std::atomic<bool>& terminating,
              bool confirmed = false);
    // Waits for the jobs' thread when it is still working (the program is closing).
    ~WindowRun();

    // The notice and the confirmation; the outcome when the run ends here.
    std::optional<RunOutcome> Prepare();
    // Carries out the jobs on their own thread; finished is called on that thread at the end.
    void Start(std::function<void()> finished);
    // Waits for the jobs' thread.
    void Join();
    // On the window's thread once finished was called: marks, removes, reports.
    RunOutcome Complete();
    // Milliseconds since the run was created.
    std::int64_t ElapsedMs();
    // Stop: the run ends after the current block of every job in flight, then completes as any
    // run does, the rows not done left in the list.
    void Stop() { control_.Stop(); }
    // Pause (true) holds the jobs between blocks until Pause(false); the bars and the remaining
    // time say so.
    void Pause(bool paused);
    bool Paused() const { return control_.Paused(); }
    // The run's speed limit in bytes per second (0: none); the copies follow a change at once.
    void SetSpeedLimit(std::int64_t bytesPerSecond) {
        control_.SpeedLimit().SetRate(bytesPerSecond);
    }
    // Gives up the job of row index, as skipped by the user, at its next block.
    void SkipJob(std::size_t index) { control_.SkipJob(index); }
    // The user answered the warning about skipped jobs with Retry.
    bool RetryAsked() const { return shown_.RetryAsked(); }
    // The content hashes of the files the run copied, when it hashed them.
    const std::vector<CopyHash>& Hashes() const { return shown_.Hashes(); }

  private:
    SystemClock clock_;
    RunSteering control_{clock_};
    MountDriveResolver drives_;
    WindowChoreography shown_;
    QueuedRunEvents queued_;
    ListRun run_;
    std::uint32_t started_;
    std::thread worker_;
};

}  // namespace sorvalen
