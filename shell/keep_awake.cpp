/*
 * Takes and releases logind's inhibitor locks, at most one of each kind. Inhibit answers with a
 * file descriptor, so the whole state is two optional descriptors, shared by the free functions
 * and the class that forwards to them. The idle and the sleep lock do not affect each other. No
 * mutex guards them, so the calls belong on one thread.
 */
#include "shell/keep_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>
#include <optional>

namespace sorvalen {

namespace {

// A missing or hung logind must not hold up the start of the program for long.
constexpr int kCallTimeoutMs = 2000;

// A lock lives as long as its descriptor is open; dropping it releases the inhibitor.
std::optional<QDBusUnixFileDescriptor>& HeldLock(InhibitWhat what) {
    static std::optional<QDBusUnixFileDescriptor> idle;
    static std::optional<QDBusUnixFileDescriptor> sleep;
    return what == InhibitWhat::Idle ? idle : sleep;
}

class LogindKeepAwake : public KeepAwake {
  public:
    bool On() override { return KeepAwakeOn(InhibitWhat::Idle); }
    bool Off() override { return KeepAwakeOff(InhibitWhat::Idle); }
    bool RunOn() override { return KeepAwakeOn(InhibitWhat::Sleep); }
    bool RunOff() override { return KeepAwakeOff(InhibitWhat::Sleep); }
};

}  // namespace

bool KeepAwakeOn(InhibitWhat what) {
    std::optional<QDBusUnixFileDescriptor>& held = HeldLock(what);
    // Calls are not counted: after two calls that take the lock, a single KeepAwakeOff releases
    // it.
    if (held) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    const bool idle = what == InhibitWhat::Idle;
    // Inhibit takes what, who, why and mode in this order; "block" holds the action back while the
    // lock lives, where "delay" would only postpone it.
    call << (idle ? QStringLiteral("idle") : QStringLiteral("sleep")) << QStringLiteral("Sorvalen")
         << (idle ? QStringLiteral("A copy list is open") : QStringLiteral("Copying files"))
         << QStringLiteral("block");
    // Blocks the calling thread for up to 2000 ms; a timeout comes back as an error message and
    // ends in false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QDBusUnixFileDescriptor fd =
        qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!fd.isValid()) return false;
    // The copy shares the open descriptor, which therefore survives the end of fd and reply.
    held = fd;
    return true;
}

bool KeepAwakeOff(InhibitWhat what) {
    std::optional<QDBusUnixFileDescriptor>& held = HeldLock(what);
    if (!held) return false;
    held.reset();
    return true;
}

KeepAwake& SystemKeepAwake() {
    static LogindKeepAwake instance;
    return instance;
}

}  // namespace sorvalen
