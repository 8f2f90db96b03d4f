/*
 * Talks to the desktop over the session bus: method calls to the notification daemon, and a
 * broadcast signal for the task-bar entry. Both kinds of notification go through Send; one with a
 * Show button also hands its pending call to NotificationActions. That object learns the
 * notification's id from the reply and keeps the callback under it until an ActionInvoked signal
 * names the same id. Replies and button presses therefore arrive through the event loop, after the
 * sending method has returned.
 */
#include "shell/desktop_signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>

#include "shell/qt_bridge.h"

namespace sorvalen {

namespace {

// The desktop entry's name without ".desktop", as the program entry declared it.
QString DesktopEntry() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("sorvalen") : name;
}

// What the notification daemon says of the notifications that offer "Show": which button of
// which was pressed.
class NotificationActions : public QObject {
    Q_OBJECT
  public:
    // Calls show when the notification that the pending call creates is answered with it.
    void Expect(QDBusPendingCall call, std::function<void()> show) {
        // Subscribes once, at the first notification that needs it. A failed connect leaves the
        // flag false, so the next call tries again.
        if (!listening_) {
            listening_ = QDBusConnection::sessionBus().connect(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"),
                this, SLOT(ActionInvoked(uint, QString)));
        }
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, show = std::move(show)](QDBusPendingCallWatcher* finished) {
                    const QDBusPendingReply<uint> reply = *finished;
                    // The id exists only once the daemon has replied. An error reply stores
                    // nothing, and the callback is dropped with the watcher.
                    if (reply.isValid()) shows_[reply.value()] = show;
                    // The watcher is still emitting its signal here, so it must not be deleted
                    // directly.
                    finished->deleteLater();
                });
    }

  public slots:
    void ActionInvoked(uint id, const QString& key) {
        const auto found = shows_.find(id);
        // Ids that are not in the map belong to no waiting callback and are ignored.
        if (found == shows_.end()) return;
        // The callback is copied and its entry erased before the call, so it runs at most once and
        // the map is already settled if show() leads back here. Another key uses up the entry
        // without calling anything.
        const std::function<void()> show = found->second;
        shows_.erase(found);
        if (key == QStringLiteral("default") || key == QStringLiteral("show")) show();
    }

  private:
    bool listening_ = false;
    std::map<uint, std::function<void()>> shows_;
};

class SessionBusSignals : public DesktopSignals {
  public:
    void Notify(const std::string& summary, const std::string& body) override {
        Send(summary, body, {});
    }

    void NotifyWithShow(const std::string& summary, const std::string& body,
                        const std::string& showLabel, std::function<void()> show) override {
        // "default" is a click on the notification itself; "show" the button.
        const QStringList actions = {QStringLiteral("default"), ToQString(showLabel),
                                     QStringLiteral("show"), ToQString(showLabel)};
        const std::optional<QDBusPendingCall> call = Send(summary, body, actions);
        if (call) actions_.Expect(*call, std::move(show));
    }

  private:
    std::optional<QDBusPendingCall> Send(const std::string& summary, const std::string& body,
                                         const QStringList& actions) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), DesktopEntry());
        // The argument types make up the D-Bus signature: 0u must stay unsigned, as the id of a
        // notification to replace (0 for none), while -1 is signed and leaves the display time to
        // the daemon.
        call << QStringLiteral("Sorvalen") << 0u << QStringLiteral("sorvalen") << ToQString(summary)
             << ToQString(body) << actions << hints << -1;
        // No answer is awaited: a missing notification daemon must not hold up the window.
        return bus.asyncCall(call);
    }

  public:
    void TaskbarProgress(double fraction, bool visible) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        const QString uri =
            QStringLiteral("application://") + DesktopEntry() + QStringLiteral(".desktop");
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(qHash(uri)),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        QVariantMap properties;
        properties.insert(QStringLiteral("progress"), fraction);
        properties.insert(QStringLiteral("progress-visible"), visible);
        signal << uri << properties;
        bus.send(signal);
    }

  private:
    NotificationActions actions_;
};

}  // namespace

// The instance is built at the first call and lives until the program exits, so callers may keep
// the reference but must not delete it.
DesktopSignals& SessionDesktopSignals() {
    static SessionBusSignals instance;
    return instance;
}

}  // namespace sorvalen

#include "desktop_signals.moc"
