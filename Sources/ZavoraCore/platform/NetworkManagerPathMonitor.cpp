// The NetworkManager path monitor. Signals that arrive before the initial read has answered are
// older than that answer and are ignored; from then on each signal updates the known path and a
// real difference is one report. A generation number retires the coroutines of an earlier start.
#include "platform/NetworkManagerPathMonitor.h"

#include <QCoroDBusPendingCall>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QPointer>

#include "platform/NetworkManagerBus.h"
#include "support/ZVLogger.h"

namespace zavora {

// Holds one snapshot of the network path and tells its owner when a signal makes it differ.
// `start` connects the manager's signals and launches `readInitial`, which fills the snapshot and
// passes each device to `followDevice` before it sets `m_ready`. The signal handlers copy
// `m_path`, change the copy and give it to `apply`, the one place that calls `m_onChange`. Since a
// stop, a restart or the destructor can come during an await, the coroutines check the object and
// their generation after it before they touch a member.
NetworkManagerPathMonitor::NetworkManagerPathMonitor(QDBusConnection bus) : m_bus(std::move(bus)) {
    nm::registerTypes();
}

NetworkManagerPathMonitor::~NetworkManagerPathMonitor() { stop(); }

void NetworkManagerPathMonitor::start(std::function<void()> onChange) {
    // Stopping first makes a repeated start begin from an empty path with no proxies left from the
    // last one.
    stop();
    m_onChange = std::move(onChange);
    // `stop` has already raised the number once, so a fresh monitor starts with generation 2 and a
    // second start gets 4; a coroutine holding an older number gives up at its next check.
    const quint64 generation = ++m_generation;
    if (!m_bus.isConnected()) {
        Log::net().info(QStringLiteral("rede: sem barramento do sistema; caminho não observado"));
        return;
    }
    m_managerProperties = std::make_unique<nm::PropertiesSignals>(nm::managerPath, m_bus);
    connect(m_managerProperties.get(), &nm::PropertiesSignals::PropertiesChanged, this,
            [this](const QString& interface, const QVariantMap& changed, const QStringList&) {
                managerPropertiesChanged(interface, changed);
            });
    m_manager = std::make_unique<nm::ManagerSignals>(m_bus);
    connect(m_manager.get(), &nm::ManagerSignals::StateChanged, this,
            &NetworkManagerPathMonitor::managerStateChanged);
    connect(m_manager.get(), &nm::ManagerSignals::DeviceAdded, this,
            [this, generation](const QDBusObjectPath& device) {
                // The returned task is dropped on purpose: a QCoro task starts at once and runs on
                // without its handle. Devices announced before the initial read is done are left
                // to that read.
                if (m_ready) followDevice(device.path(), generation, true);
            });
    readInitial(generation);
}

void NetworkManagerPathMonitor::stop() {
    // The number goes up before anything is cleared, so a coroutine that resumes later sees that
    // it is out of date and leaves the emptied members alone.
    ++m_generation;
    m_ready = false;
    m_onChange = nullptr;
    m_managerProperties.reset();
    m_manager.reset();
    m_devices.clear();
    m_path = {};
}

QCoro::Task<> NetworkManagerPathMonitor::readInitial(quint64 generation) {
    // The monitor may be deleted while the reply is on its way. `self` is tested before
    // `m_generation`, because reading the member of a deleted object would itself be an error.
    const QPointer<NetworkManagerPathMonitor> self(this);
    const QDBusConnection bus = m_bus;
    QDBusMessage all = QDBusMessage::createMethodCall(
        nm::service, nm::managerPath, nm::propertiesInterface, QStringLiteral("GetAll"));
    // GetAll fetches state, primary connection and device list in one reply, so the three belong
    // to the same moment.
    all << nm::managerInterface;
    const QDBusPendingCall pending = bus.asyncCall(all);
    const QDBusMessage reply = co_await pending;
    if (!self || m_generation != generation) co_return;
    if (nm::failed(reply)) {
        Log::net().info(QStringLiteral("rede: NetworkManager não responde (") + reply.errorName() +
                        QStringLiteral("); caminho não observado"));
        co_return;
    }
    const QVariantMap props = nm::toMap(reply.arguments().value(0));
    // These go straight into `m_path` and not through `apply`, as they are the starting point for
    // comparison and not a change.
    m_path.state = props.value(nm::name::state).toUInt();
    m_path.primary = nm::toPath(props.value(QStringLiteral("PrimaryConnection")));

    const QList<QDBusObjectPath> devices = nm::toPaths(props.value(QStringLiteral("Devices")));
    for (const QDBusObjectPath& device : devices) {
        // `report` is false here for the same reason: the devices present at the start belong to
        // the baseline. They are read one after another, and each await may outlive this start.
        co_await followDevice(device.path(), generation, false);
        if (!self || m_generation != generation) co_return;
    }
    m_ready = true;
    emit ready();
}

QCoro::Task<> NetworkManagerPathMonitor::followDevice(QString device, quint64 generation,
                                                      bool report) {
    const QPointer<NetworkManagerPathMonitor> self(this);
    const QDBusConnection bus = m_bus;
    const QDBusMessage type =
        co_await nm::getProperty(bus, device, nm::deviceInterface, nm::name::deviceType);
    if (!self || m_generation != generation) co_return;
    // A failed read needs no test of its own: it gives an empty value, which converts to 0 and
    // does not equal the Wi-Fi type 2.
    if (nm::firstValue(type).toUInt() != nm::deviceTypeWifi) co_return;

    auto signals_ = std::make_unique<nm::PropertiesSignals>(device, bus);
    connect(
        signals_.get(), &nm::PropertiesSignals::PropertiesChanged, this,
        [this, device](const QString& interface, const QVariantMap& changed, const QStringList&) {
            if (!m_ready || interface != nm::wirelessInterface) return;
            const auto ap = changed.constFind(nm::name::activeAccessPoint);
            // The map holds only the properties that changed, so a wireless update without an
            // access point says nothing about the path.
            if (ap == changed.constEnd()) return;
            Path next = m_path;
            next.accessPoints[device] = nm::toPath(*ap);
            apply(next);
        });
    // `m_devices` owns the proxy until `stop`. It is connected before the access point is read
    // below, so a later hop still has a listener.
    m_devices.push_back(std::move(signals_));

    const QDBusMessage active =
        co_await nm::getProperty(bus, device, nm::wirelessInterface, nm::name::activeAccessPoint);
    if (!self || m_generation != generation) co_return;
    // The copy is made after the await, because other handlers may have changed `m_path` while
    // this coroutine was suspended.
    Path next = m_path;
    next.accessPoints[device] = nm::toPath(nm::firstValue(active));
    // A Wi-Fi device that appears already on a network changes the path; an idle one does not.
    if (report && next.accessPoints[device] != QLatin1String("/")) {
        apply(next);
    } else {
        // The path is stored without `apply`, since the new key alone makes the two paths unequal
        // and an idle device would be reported as a change.
        m_path = next;
    }
}

void NetworkManagerPathMonitor::managerPropertiesChanged(const QString& interface,
                                                         const QVariantMap& changed) {
    if (!m_ready || interface != nm::managerInterface) return;
    Path next = m_path;
    // A property missing from `changed` keeps its known value; an update with only the primary
    // connection leaves the state as it was.
    if (const auto s = changed.constFind(nm::name::state); s != changed.constEnd())
        next.state = s->toUInt();
    if (const auto p = changed.constFind(QStringLiteral("PrimaryConnection"));
        p != changed.constEnd())
        next.primary = nm::toPath(*p);
    apply(next);
}

// NetworkManager announces the same state as a property change too; whichever comes second finds
// an equal path and ends in `apply`.
void NetworkManagerPathMonitor::managerStateChanged(uint state) {
    if (!m_ready) return;
    Path next = m_path;
    next.state = state;
    apply(next);
}

void NetworkManagerPathMonitor::apply(const Path& next) {
    if (next == m_path) return;
    // The new path is stored before the callback runs, so anything the callback triggers is
    // compared with the current path.
    m_path = next;
    if (m_onChange) m_onChange();
}

}  // namespace zavora
