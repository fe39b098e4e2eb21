// Live sources of the outside events. logind's signal is received through a typed D-Bus proxy
// whose Qt signal is connected with a member pointer; the proxy is made only on a connected bus,
// and connecting to it adds a match rule without any call that waits for logind itself.
#include "cloud/SystemSignals.h"

#include <QDBusAbstractInterface>
#include <QGuiApplication>
#include <QNetworkInformation>

#include "platform/BackendRoute.h"

namespace zavora {

// ---- network ----

void LiveNetworkReachability::start() {
    stop();
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    const auto report = [this](QNetworkInformation::Reachability r) {
        const QString host = m_host;
        if (const auto online = BackendRoute::usable(r, [host] { return BackendRoute::exists(host); }))
            emit reported(*online);
    };
    m_connection = connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    QMetaObject::invokeMethod(
        this,
        [this, report] {
            if (!m_connection) return;
            if (QNetworkInformation* now = QNetworkInformation::instance())
                report(now->reachability());
        },
        Qt::QueuedConnection);
}

void LiveNetworkReachability::stop() {
    if (m_connection) disconnect(m_connection);
    m_connection = {};
}

// ---- wake from sleep ----

class LogindWakeSignal::Manager final : public QDBusAbstractInterface {
    Q_OBJECT
public:
    explicit Manager(const QDBusConnection& bus)
        : QDBusAbstractInterface(QStringLiteral("org.freedesktop.login1"),
                                 QStringLiteral("/org/freedesktop/login1"),
                                 "org.freedesktop.login1.Manager", bus, nullptr) {}
signals:
    // true before the computer sleeps, false after it woke.
    void PrepareForSleep(bool start);
};

LogindWakeSignal::LogindWakeSignal(QDBusConnection bus, QObject* parent)
    : WakeSignal(parent), m_bus(std::move(bus)) {}

LogindWakeSignal::~LogindWakeSignal() = default;

void LogindWakeSignal::start() {
    stop();
    if (!m_bus.isConnected()) return;
    m_manager = std::make_unique<Manager>(m_bus);
    connect(m_manager.get(), &Manager::PrepareForSleep, this, [this](bool starting) {
        if (!starting) emit woke();
    });
}

void LogindWakeSignal::stop() { m_manager.reset(); }

// ---- application active ----

void LiveActivationSignal::start() {
    stop();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    m_connection = connect(app, &QGuiApplication::applicationStateChanged, this,
                           [this](Qt::ApplicationState s) {
                               if (s == Qt::ApplicationActive) emit activated();
                           });
}

void LiveActivationSignal::stop() {
    if (m_connection) disconnect(m_connection);
    m_connection = {};
}

}  // namespace zavora

#include "SystemSignals.moc"
