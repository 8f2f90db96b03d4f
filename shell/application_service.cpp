#include "shell/application_service.h"

#include <unistd.h>

#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMetaObject>
#include <utility>

#include "toolkit/file_uri.h"

namespace sorvalen {

namespace {

// The program's own platform-data keys, beside the desktop's ("activation-token",
// "desktop-startup-id"). Folders travel as bytes, as the kernel has them.
const QString kOperationKey = QStringLiteral("io.github.sorvalen.operation");
const QString kDestinationKey = QStringLiteral("io.github.sorvalen.destination");
const QString kRunKey = QStringLiteral("io.github.sorvalen.run");
const QString kPasteKey = QStringLiteral("io.github.sorvalen.paste");

const QString kInterface = QStringLiteral("org.freedesktop.Application");

std::string Bytes(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ByteArray(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A folder from the platform data: only an absolute path counts.
std::string FolderOf(const QVariantMap& platformData, const QString& key) {
    const std::string folder = Bytes(platformData.value(key));
    return !folder.empty() && folder.front() == '/' ? folder : std::string();
}

bool AsksNothing(const LaunchRequest& request) {
    return request == LaunchRequest{};
}

}  // namespace

QVariantMap LaunchPlatformData(const LaunchRequest& request) {
    QVariantMap data;
    // The desktop's focus tokens, so that the window may come to the front.
    const std::pair<const char*, QString> tokens[] = {
        {"XDG_ACTIVATION_TOKEN", QStringLiteral("activation-token")},
        {"DESKTOP_STARTUP_ID", QStringLiteral("desktop-startup-id")}};
    for (const auto& [variable, key] : tokens) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) data.insert(key, QString::fromUtf8(value));
    }
    if (request.operation != LaunchOperation::Ask) {
        data.insert(kOperationKey, request.operation == LaunchOperation::Copy
                                       ? QStringLiteral("copy")
                                       : QStringLiteral("move"));
    }
    if (!request.destination.empty()) data.insert(kDestinationKey, ByteArray(request.destination));
    if (request.run) data.insert(kRunKey, true);
    if (!request.pasteFolder.empty()) data.insert(kPasteKey, ByteArray(request.pasteFolder));
    return data;
}

ReceivedLaunch DecodeLaunch(const QStringList& uris, const QVariantMap& platformData) {
    ReceivedLaunch launch;
    for (const QString& uri : uris) {
        const std::string text = uri.toStdString();
        if (std::optional<std::string> path = LocalPathOfUri(text)) {
            launch.request.paths.push_back(std::move(*path));
        } else {
            launch.notLocal.push_back(text);
        }
    }
    const QString operation = platformData.value(kOperationKey).toString();
    if (operation == QStringLiteral("copy")) launch.request.operation = LaunchOperation::Copy;
    if (operation == QStringLiteral("move")) launch.request.operation = LaunchOperation::Move;
    launch.request.destination = FolderOf(platformData, kDestinationKey);
    launch.request.run = platformData.value(kRunKey).toBool();
    launch.request.pasteFolder = FolderOf(platformData, kPasteKey);
    return launch;
}

ApplicationService::ApplicationService(QDBusConnection bus,
                                       std::function<void(ReceivedLaunch)> receive, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), receive_(std::move(receive)) {
    if (!bus_.isConnected()) return;
    registered_ = bus_.registerObject(QString::fromLatin1(kApplicationPath), this,
                                      QDBusConnection::ExportAllSlots);
}

ApplicationService::~ApplicationService() {
    if (claimed_) bus_.unregisterService(QString::fromLatin1(kApplicationId));
    if (registered_) bus_.unregisterObject(QString::fromLatin1(kApplicationPath));
}

bool ApplicationService::Claim() {
    if (!registered_ || bus_.interface() == nullptr) return false;
    // Not queued: a second start that finds the name taken hands its request over instead.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(QString::fromLatin1(kApplicationId),
                                          QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    claimed_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return claimed_;
}

bool ApplicationService::CallerIsThisUser() {
    // The session bus is the user's own, but a bus opened to others (or a system bus given by
    // mistake) must not let another user add files to this user's copies: the bus daemon says
    // whose the caller's connection is.
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid()) return true;
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("Only the user who runs the window may hand it files."));
    return false;
}

void ApplicationService::Deliver(ReceivedLaunch launch) {
    // After the answer: the window asks its questions without holding up the caller.
    QMetaObject::invokeMethod(
        this, [this, launch = std::move(launch)]() mutable { receive_(std::move(launch)); },
        Qt::QueuedConnection);
}

void ApplicationService::Activate(const QVariantMap& /*platformData*/) {
    if (!CallerIsThisUser()) return;
    Deliver(ReceivedLaunch{});
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& platformData) {
    if (!CallerIsThisUser()) return;
    Deliver(DecodeLaunch(uris, platformData));
}

void ApplicationService::ActivateAction(const QString& name, const QVariantList& /*parameter*/,
                                        const QVariantMap& /*platformData*/) {
    if (!CallerIsThisUser()) return;
    // The desktop entry declares no actions.
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("No such action: ") + name);
}

bool HandToRunningWindow(QDBusConnection bus, const LaunchRequest& request) {
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kApplicationId), QString::fromLatin1(kApplicationPath), kInterface,
        AsksNothing(request) ? QStringLiteral("Activate") : QStringLiteral("Open"));
    // A window that is gone meanwhile is not started again by the bus: this start opens its own.
    call.setAutoStartService(false);
    const QVariantMap data = LaunchPlatformData(request);
    if (AsksNothing(request)) {
        call << data;
    } else {
        QStringList uris;
        for (const std::string& path : request.paths) {
            uris << QString::fromStdString(FileUriOf(path));
        }
        call << uris << data;
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace sorvalen
