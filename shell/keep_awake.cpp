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

// The lock lives as long as its descriptor is open; dropping it releases the inhibitor.
std::optional<QDBusUnixFileDescriptor>& HeldLock() {
    static std::optional<QDBusUnixFileDescriptor> lock;
    return lock;
}

class LogindKeepAwake : public KeepAwake {
  public:
    bool On() override { return KeepAwakeOn(); }
    bool Off() override { return KeepAwakeOff(); }
};

}  // namespace

bool KeepAwakeOn() {
    if (HeldLock()) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Sorvalen") << QStringLiteral("Copying files")
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QDBusUnixFileDescriptor fd =
        qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!fd.isValid()) return false;
    HeldLock() = fd;
    return true;
}

bool KeepAwakeOff() {
    if (!HeldLock()) return false;
    HeldLock().reset();
    return true;
}

KeepAwake& SystemKeepAwake() {
    static LogindKeepAwake instance;
    return instance;
}

}  // namespace sorvalen
