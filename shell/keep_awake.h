// Keeps the machine awake through systemd-logind inhibitor locks on the system D-Bus: an "idle"
// lock while the main window exists (the machine does not fall asleep on its own), and a "sleep"
// lock only while a run is on (a suspend asked for then waits for the run). Lives in the shell so
// that D-Bus stays out of the core.
#pragma once

namespace sorvalen {

// What a lock keeps from happening.
enum class InhibitWhat {
    Idle,   // falling asleep on its own after a while without input
    Sleep,  // suspend and hibernate, also when asked for from the menu
};

// Asks logind for a blocking inhibitor of the kind and holds it; false (quietly, after a short
// timeout at most) when there is no system bus, no logind, or the request is refused. Taking it
// again while held keeps the one lock.
bool KeepAwakeOn(InhibitWhat what = InhibitWhat::Idle);
// Releases the inhibitor of the kind taken by KeepAwakeOn; false when none was held.
bool KeepAwakeOff(InhibitWhat what = InhibitWhat::Idle);

// The calls behind an interface, so the window's use of them can be checked.
class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    // The window exists: the system does not fall asleep on its own.
    virtual bool On() = 0;
    // Withdraws that request.
    virtual bool Off() = 0;
    // A run is on: the system does not sleep, also when asked to.
    virtual bool RunOn() = 0;
    // The run has ended.
    virtual bool RunOff() = 0;
};

// The logind implementation.
KeepAwake& SystemKeepAwake();

}  // namespace sorvalen
