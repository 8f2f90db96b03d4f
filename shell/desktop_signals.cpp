/*
 * Sends two kinds of message on the session bus: a method call that asks for a notification, and a
 * broadcast signal with a progress value. Both name the program by the same desktop entry, which
 * lets the desktop match them to its launcher. Neither waits for a reply or reports a failure to
 * the caller.
 */
#include "shell/desktop_signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QString>
#include <QVariantMap>

#include "shell/qt_bridge.h"

namespace sorvalen {

namespace {

// The desktop entry's name without ".desktop", as the program entry declared it.
QString DesktopEntry() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("sorvalen") : name;
}

class SessionBusSignals : public DesktopSignals {
  public:
    void Notify(const std::string& summary, const std::string& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), DesktopEntry());
        // Order and types follow the Notify method: 0u must stay unsigned and replaces no earlier
        // notification, the empty list offers no actions, and -1 leaves the display time to the
        // server.
        call << QStringLiteral("Sorvalen") << 0u << QStringLiteral("sorvalen") << ToQString(summary)
             << ToQString(body) << QStringList() << hints << -1;
        // No answer is awaited: a missing notification daemon must not hold up the window.
        bus.asyncCall(call);
    }

    void TaskbarProgress(double fraction, bool visible) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        const QString uri =
            QStringLiteral("application://") + DesktopEntry() + QStringLiteral(".desktop");
        // The hash in decimal digits keeps the path valid, since an object path may not hold the
        // ':' and '.' of the URI.
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(qHash(uri)),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        QVariantMap properties;
        properties.insert(QStringLiteral("progress"), fraction);
        properties.insert(QStringLiteral("progress-visible"), visible);
        signal << uri << properties;
        bus.send(signal);
    }
};

}  // namespace

DesktopSignals& SessionDesktopSignals() {
    // Created at the first call and kept until the program ends; callers do not own it.
    static SessionBusSignals instance;
    return instance;
}

}  // namespace sorvalen
