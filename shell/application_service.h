// One window per user session: the first start of the program owns its application id on the
// session bus and serves the desktop's application interface (org.freedesktop.Application:
// Activate, Open), so that later starts, file-manager actions and D-Bus activation of the
// desktop entry hand their requests to its window.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/launch_request.h"

namespace sorvalen {

// The application id: the desktop entry's name, the bus name and, as a path, the object.
inline constexpr const char* kApplicationId = "io.github.sorvalen.Sorvalen";
inline constexpr const char* kApplicationPath = "/io/github/sorvalen/Sorvalen";

// A request as it reached the window: what to add, and the URIs among it that name no local
// file (refused).
struct ReceivedLaunch {
    LaunchRequest request;
    std::vector<std::string> notLocal;
};

// The application interface as the bus carries a request: Activate for a start that asks
// nothing, else Open with the paths as file URIs and the switches in the platform data.
QVariantMap LaunchPlatformData(const LaunchRequest& request);
ReceivedLaunch DecodeLaunch(const QStringList& uris, const QVariantMap& platformData);

class ApplicationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    // Serves on bus (not yet under the application id: Claim). Every request that a caller of
    // this user makes goes to receive, on this object's thread, after the call was answered.
    ApplicationService(QDBusConnection bus, std::function<void(ReceivedLaunch)> receive,
                       QObject* parent = nullptr);
    ~ApplicationService() override;

    // Owns the application id when nobody does: true when this process is now the one window.
    // False when another process owns it (or there is no bus).
    bool Claim();

  public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter,
                        const QVariantMap& platformData);

  private:
    // True when the caller runs as this process's user; otherwise the call is refused.
    bool CallerIsThisUser();
    void Deliver(ReceivedLaunch launch);

    QDBusConnection bus_;
    std::function<void(ReceivedLaunch)> receive_;
    bool registered_ = false;
    bool claimed_ = false;
};

// Hands request to the window that owns the application id on bus; true once that window took
// it (it answers before it asks anything). False when there is no such window.
bool HandToRunningWindow(QDBusConnection bus, const LaunchRequest& request);

}  // namespace sorvalen
