// Keeps the machine from falling asleep while the main window exists, through a systemd-logind
// "sleep" inhibitor lock on the system D-Bus. Lives in the shell so that D-Bus stays out of the
// core.
#pragma once

namespace sorvalen {

// Asks logind for a blocking "sleep" inhibitor and holds it; false (quietly, after a short
// timeout at most) when there is no system bus, no logind, or the request is refused. Taking it
// again while held keeps the one lock.
bool KeepAwakeOn();
// Releases the inhibitor taken by KeepAwakeOn; false when none was held.
bool KeepAwakeOff();

// The two calls behind an interface, so the window's use of them can be checked.
class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    // Requests that the system stay awake.
    virtual bool On() = 0;
    // Withdraws the request.
    virtual bool Off() = 0;
};

// The logind implementation: On and Off call KeepAwakeOn and KeepAwakeOff.
KeepAwake& SystemKeepAwake();

}  // namespace sorvalen
