// What the desktop shows of a run outside the window: a notification when a long run ends in
// the background, and the run's percentage on the task-bar entry. Talks D-Bus on the session
// bus, so it lives in the shell; without a session bus every call does nothing.
#pragma once

#include <functional>
#include <string>

namespace sorvalen {

class DesktopSignals {
  public:
    virtual ~DesktopSignals() = default;
    // A desktop notification (freedesktop Notifications) with a summary line and a body.
    virtual void Notify(const std::string& summary, const std::string& body) = 0;
    // The same with one button (showLabel) that calls show when pressed, or when the
    // notification itself is clicked. Without such a notification daemon it is a plain one.
    virtual void NotifyWithShow(const std::string& summary, const std::string& body,
                                const std::string& /*showLabel*/, std::function<void()> /*show*/) {
        Notify(summary, body);
    }
    // The task-bar entry's progress (com.canonical.Unity.LauncherEntry): fraction 0..1, shown
    // or hidden.
    virtual void TaskbarProgress(double fraction, bool visible) = 0;
};

// The session-bus implementation, for the desktop entry named by
// QGuiApplication::desktopFileName().
DesktopSignals& SessionDesktopSignals();

}  // namespace sorvalen
