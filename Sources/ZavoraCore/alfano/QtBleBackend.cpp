// Qt Bluetooth's objects driven from the central's queue. A link record is replaced when a new
// connection starts; signals of an older record find it is no longer the current one and are
// ignored, so a late "disconnected" of a dropped controller never fails a newer connect. Qt
// objects are deleted with deleteLater: a record may be dropped inside one of their signals.
#include "alfano/QtBleBackend.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothUuid>
#include <QDBusConnectionInterface>
#include <QLowEnergyDescriptor>

#include "alfano/AlfanoProtocol.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Drives loggers through Qt Bluetooth as a chain of signals. connectPeripheral makes a Link with
// its controller; the connected signal starts service discovery, servicesFound opens the UART
// service, uartDetails writes the descriptor that turns notifications on, and that write's
// confirmation marks the link ready and posts readSerial, which ends in serialDone. Each step
// finds its Link again by id in m_links, because the record may have gone since the step was asked
// for. Results leave through emitLater, and linkGone takes a lost or abandoned record out of the
// map.
const QBluetoothUuid& uartService() {
    static const QBluetoothUuid u(QString(AlfanoProtocol::service));
    return u;
}
const QBluetoothUuid& uartWrite() {
    static const QBluetoothUuid u(QString(AlfanoProtocol::writeCharacteristic));
    return u;
}
const QBluetoothUuid& uartNotify() {
    static const QBluetoothUuid u(QString(AlfanoProtocol::notifyCharacteristic));
    return u;
}
// Device Information and its serial number are standard Bluetooth assigned numbers, so Qt's enums
// supply them; the UART's UUIDs above come from AlfanoProtocol as text.
const QBluetoothUuid& infoService() {
    static const QBluetoothUuid u(QBluetoothUuid::ServiceClassUuid::DeviceInformation);
    return u;
}
const QBluetoothUuid& serialNumber() {
    static const QBluetoothUuid u(QBluetoothUuid::CharacteristicType::SerialNumberString);
    return u;
}

// Empties the pointer at once, so the owner no longer sees the object, and cuts its signal
// connections, so nothing more is heard from it while it waits for the event loop to delete it. An
// empty pointer is left as it is.
template <class T>
void dropLater(std::unique_ptr<T>& p) {
    if (T* o = p.release()) {
        o->disconnect();
        o->deleteLater();
    }
}

}  // namespace

// No adapter is opened here: m_local stays null until ensureLocalDevice runs, which is why the
// methods that use it call that first.
QtBleBackend::QtBleBackend(BleQueue& queue) : QueuedBleBackend(queue) {}

QtBleBackend::~QtBleBackend() {
    if (m_agent) m_agent->stop();
    for (auto& l : m_links) {
        dropLater(l->uart);
        dropLater(l->info);
        if (l->controller) l->controller->disconnectFromDevice();
        dropLater(l->controller);
    }
}

// Looks for the adapter straight away, because the power-change signal is connected only when a
// valid one is found; otherwise a change before the first question would go unreported.
void QtBleBackend::setEvents(BleEvents* events) {
    m_events = events;
    ensureLocalDevice();
}

// Const because const questions such as power() call it; m_local is mutable for that reason. After
// it returns m_local is not null, but it may still be invalid, so callers test isValid().
void QtBleBackend::ensureLocalDevice() const {
    if (m_local && m_local->isValid()) return;
    // No adapter yet (or BlueZ not running): look again, so that an adapter plugged in later is
    // found at the next question.
    m_local = std::make_unique<QBluetoothLocalDevice>();
    if (!m_local->isValid()) return;
    auto* self = const_cast<QtBleBackend*>(this);
    // The device object is also the connection's context, so the handler goes away with it when a
    // later call replaces m_local.
    QObject::connect(m_local.get(), &QBluetoothLocalDevice::hostModeStateChanged, m_local.get(),
                     [self](QBluetoothLocalDevice::HostMode mode) {
                         // Connectable and discoverable modes both count as powered on, so a
                         // change between those two sends poweredOn again.
                         const BlePower state = mode == QBluetoothLocalDevice::HostPoweredOff
                                                    ? BlePower::poweredOff
                                                    : BlePower::poweredOn;
                         self->emitLater([state](BleEvents& e) { e.powerChanged(state); });
                     });
}

BlePower QtBleBackend::power() const {
    ensureLocalDevice();
    if (!m_local->isValid()) return withoutAdapter(bluezRunning());
    return m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BlePower::poweredOff
                                                                        : BlePower::poweredOn;
}

bool QtBleBackend::bluezRunning(const QDBusConnection& bus) {
    // The bus interface is tested before it is used, since a connection that is not open has none.
    // A failed query gives false through value(), the same as BlueZ not being registered.
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
}

// Without an adapter the call returns with no event. Otherwise the agent is made on the first scan
// and kept, so its signals are connected once.
void QtBleBackend::startScan() {
    ensureLocalDevice();
    if (!m_local->isValid()) return;
    if (!m_agent) {
        m_agent = std::make_unique<QBluetoothDeviceDiscoveryAgent>(m_local->address());
        // Runs until stopped: the central decides how long a scan lasts.
        m_agent->setLowEnergyDiscoveryTimeout(0);
        // Every device is reported; the central keeps those with a logger's name.
        auto heard = [this](const QBluetoothDeviceInfo& info) {
            const BlePeripheral p{info.address().toString(), info.name()};
            // Remembered before the event is queued, so by the time the receiver hears of the
            // device, name() and connectPeripheral() can find it. A later report replaces the
            // earlier one.
            m_devices.insert(p.id, info);
            emitLater([p](BleEvents& e) { e.discovered(p); });
        };
        QObject::connect(m_agent.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                         m_agent.get(), heard);
        // Updates take the same path as first sightings, so the receiver can get several
        // discovered events for one id, for instance when a name arrives late.
        QObject::connect(m_agent.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated,
                         m_agent.get(),
                         [heard](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) {
                             heard(info);
                         });
        // A scan error is only logged; the receiver gets no event for it.
        QObject::connect(m_agent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred,
                         m_agent.get(), [this](QBluetoothDeviceDiscoveryAgent::Error) {
                             Log::download().error(QStringLiteral("alfano: busca falhou: ") +
                                                   m_agent->errorString());
                         });
    }
    // Qt ignores start() on an agent that is already running, so an active scan is stopped first
    // to make this a real restart.
    if (m_agent->isActive()) m_agent->stop();
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtBleBackend::stopScan() {
    if (m_agent && m_agent->isActive()) m_agent->stop();
}

// Asks the adapter, not m_links, so devices connected outside this backend can be listed too. The
// name is empty for a device that no scan has reported.
QList<BlePeripheral> QtBleBackend::connectedPeripherals() const {
    ensureLocalDevice();
    QList<BlePeripheral> out;
    if (!m_local->isValid()) return out;
    for (const QBluetoothAddress& a : m_local->connectedDevices()) {
        const QString id = a.toString();
        out.append({id, m_devices.value(id).name()});
    }
    return out;
}

// A well-formed address is enough without a scan, because connectPeripheral can build a device
// from it: "00:0E:0B:6A:1F:01" is known even if never heard, while "abc" parses to a null address
// and is not.
bool QtBleBackend::knows(const QString& id) const {
    return m_devices.contains(id) || !QBluetoothAddress(id).isNull();
}

// The pointer is borrowed from m_links and is valid only while the record stays there. Handlers
// therefore capture the id and look the link up again instead of keeping the pointer.
QtBleBackend::Link* QtBleBackend::link(const QString& id) {
    const auto it = m_links.constFind(id);
    return it == m_links.constEnd() ? nullptr : it->get();
}

void QtBleBackend::connectPeripheral(const QString& id) {
    ensureLocalDevice();
    if (Link* old = link(id); old && old->up && old->controller) {
        // The link is up but was not set up (or lost its set-up): set it up again on the same
        // connection; BlueZ holds one connection per device.
        dropLater(old->uart);
        dropLater(old->info);
        // Both flags must be cleared: descriptorWritten ignores a link that is already ready and
        // serialDone reports once, so otherwise the repeated set-up would end without uartReady or
        // serialRead.
        old->ready = false;
        old->serialDone = false;
        emitLater([id](BleEvents& e) { e.linkUp(id); });
        // With the services already discovered no new discoveryFinished will come, so
        // servicesFound is posted directly. In the connected state discovery is started; if one is
        // already running, its own signal carries on from here.
        if (old->controller->state() == QLowEnergyController::DiscoveredState)
            post([this, id] { servicesFound(id); });
        else if (old->controller->state() == QLowEnergyController::ConnectedState)
            old->controller->discoverServices();
        return;
    }
    // What remains here is an attempt that never came up. It is removed without a linkFailed
    // event, since a new attempt for the same id takes its place.
    if (auto old = m_links.take(id)) {
        dropLater(old->uart);
        dropLater(old->info);
        dropLater(old->controller);
    }
    QBluetoothDeviceInfo info = m_devices.value(id);
    // An id that no scan has reported gets a minimal device info made from its address, with the
    // Low Energy type set by hand because no report supplied one.
    if (!info.isValid()) {
        info = QBluetoothDeviceInfo(QBluetoothAddress(id), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    auto l = std::make_shared<Link>();
    l->controller.reset(QLowEnergyController::createCentral(
        info, m_local->isValid() ? m_local->address() : QBluetoothAddress()));
    QLowEnergyController* c = l->controller.get();
    // The handlers hold the record weakly: they are stored in the controller's connections and the
    // record owns the controller, so a shared pointer here would be a cycle that keeps both alive.
    const std::weak_ptr<Link> weak = l;
    // True only while the record these handlers were made for is the one stored under the id. A
    // true answer also means m_links holds it, so the handlers may use weak.lock() without a null
    // test.
    auto current = [this, id, weak] {
        const auto l = weak.lock();
        return l && m_links.value(id) == l;
    };
    QObject::connect(c, &QLowEnergyController::connected, c, [this, id, weak, current] {
        if (!current()) return;
        // From here on an error no longer ends the link by itself, and a loss is reported as
        // linkDown instead of linkFailed.
        weak.lock()->up = true;
        emitLater([id](BleEvents& e) { e.linkUp(id); });
        weak.lock()->controller->discoverServices();
    });
    QObject::connect(c, &QLowEnergyController::discoveryFinished, c, [this, id, current] {
        if (current()) servicesFound(id);
    });
    QObject::connect(c, &QLowEnergyController::disconnected, c, [this, id, current] {
        if (current()) linkGone(id);
    });
    QObject::connect(c, &QLowEnergyController::errorOccurred, c,
                     [this, id, weak, current](QLowEnergyController::Error) {
                         if (!current()) return;
                         // Holding the record here keeps it alive while linkGone takes it out of
                         // the map.
                         const auto l = weak.lock();
                         Log::download().info(QStringLiteral("alfano: erro do Bluetooth: ") +
                                              l->controller->errorString());
                         // Before the link is up an error ends the attempt; after it the
                         // disconnection that follows reports the loss.
                         if (!l->up) linkGone(id);
                     });
    // Stored before connecting, because a signal raised inside connectToDevice would otherwise
    // find no current record and be ignored.
    m_links.insert(id, l);
    c->connectToDevice();
}

// Reached from discoveryFinished or from the post in connectPeripheral. A missing UART service is
// reported as uartFailed, but the link itself stays up.
void QtBleBackend::servicesFound(const QString& id) {
    Link* l = link(id);
    if (!l || !l->controller) return;
    const QList<QBluetoothUuid> services = l->controller->services();
    if (!services.contains(uartService())) {
        emitLater([id](BleEvents& e) { e.uartFailed(id); });
    } else {
        l->uart.reset(l->controller->createServiceObject(uartService()));
        QLowEnergyService* s = l->uart.get();
        if (!s) {
            emitLater([id](BleEvents& e) { e.uartFailed(id); });
        } else {
            // The handlers are connected before discoverDetails is called, so no state change is
            // missed. Only the fully discovered state moves the set-up on.
            QObject::connect(s, &QLowEnergyService::stateChanged, s,
                             [this, id](QLowEnergyService::ServiceState state) {
                                 if (state == QLowEnergyService::RemoteServiceDiscovered)
                                     uartDetails(id);
                             });
            QObject::connect(s, &QLowEnergyService::characteristicChanged, s,
                             [this, id](const QLowEnergyCharacteristic& c, const QByteArray& v) {
                                 if (c.uuid() != uartNotify()) return;
                                 emitLater([id, v](BleEvents& e) { e.notified(id, v); });
                             });
            QObject::connect(s, &QLowEnergyService::characteristicWritten, s,
                             [this, id](const QLowEnergyCharacteristic& c, const QByteArray&) {
                                 if (c.uuid() != uartWrite()) return;
                                 emitLater([id](BleEvents& e) { e.written(id, true); });
                             });
            QObject::connect(
                s, &QLowEnergyService::descriptorWritten, s,
                [this, id](const QLowEnergyDescriptor& d, const QByteArray&) {
                    Link* l = link(id);
                    if (!l || l->ready ||
                        d.uuid() !=
                            QBluetoothUuid(
                                QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration))
                        return;
                    // Set once per set-up: a second confirmation stops at the test above. write()
                    // refuses frames until this is true.
                    l->ready = true;
                    emitLater([id](BleEvents& e) { e.uartReady(id); });
                    // Not from inside Qt's signal: a GATT job queued while the last one is
                    // still finishing would never start.
                    post([this, id] { readSerial(id); });
                });
            QObject::connect(s, &QLowEnergyService::errorOccurred, s,
                             [this, id](QLowEnergyService::ServiceError error) {
                                 Link* l = link(id);
                                 if (!l) return;
                                 // A failed frame write is answered as written(false) at any
                                 // stage. Other errors count as a failed set-up only until
                                 // notifications are on; after that they raise no event.
                                 if (error == QLowEnergyService::CharacteristicWriteError)
                                     emitLater([id](BleEvents& e) { e.written(id, false); });
                                 else if (!l->ready)
                                     emitLater([id](BleEvents& e) { e.uartFailed(id); });
                             });
            // Finds characteristics and descriptors without reading their values, which saves a
            // GATT read for each one.
            s->discoverDetails(QLowEnergyService::SkipValueDiscovery);
        }
    }
}

// After notifications are on: BlueZ runs one GATT operation at a time well, so the serial number
// is read only once the UART set-up is done.
void QtBleBackend::readSerial(const QString& id) {
    // This runs from a post, so the link may have gone in the meantime.
    Link* l = link(id);
    if (!l || !l->controller) return;
    const QList<QBluetoothUuid> services = l->controller->services();
    // A logger without this service gets an empty serial result, so the receiver is answered
    // instead of left waiting.
    if (!services.contains(infoService())) {
        serialDone(id, std::nullopt);
        return;
    }
    l->info.reset(l->controller->createServiceObject(infoService()));
    QLowEnergyService* s = l->info.get();
    if (!s) {
        serialDone(id, std::nullopt);
        return;
    }
    QObject::connect(s, &QLowEnergyService::stateChanged, s,
                     [this, id](QLowEnergyService::ServiceState state) {
                         if (state == QLowEnergyService::RemoteServiceDiscovered) infoDetails(id);
                     });
    QObject::connect(s, &QLowEnergyService::characteristicRead, s,
                     [this, id](const QLowEnergyCharacteristic& c, const QByteArray& v) {
                         if (c.uuid() == serialNumber()) serialDone(id, v);
                     });
    // An error at any point of the read ends it with no serial. If a value was already reported,
    // serialDone ignores this.
    QObject::connect(s, &QLowEnergyService::errorOccurred, s,
                     [this, id](QLowEnergyService::ServiceError) { serialDone(id, std::nullopt); });
    s->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

// Keeps the write characteristic for write() and starts notifications. A missing notify
// characteristic yields an invalid descriptor, so the single test below covers both it and a
// missing descriptor.
void QtBleBackend::uartDetails(const QString& id) {
    Link* l = link(id);
    if (!l || !l->uart) return;
    l->writeChar = l->uart->characteristic(uartWrite());
    l->notifyChar = l->uart->characteristic(uartNotify());
    const QLowEnergyDescriptor ccc = l->notifyChar.isValid()
                                         ? l->notifyChar.clientCharacteristicConfiguration()
                                         : QLowEnergyDescriptor();
    if (!l->writeChar.isValid() || !ccc.isValid()) {
        emitLater([id](BleEvents& e) { e.uartFailed(id); });
        return;
    }
    // The descriptor is a 16-bit little-endian value: bytes 01 00 are 0x0001, the notifications
    // bit. The confirmation arrives in the descriptorWritten handler, which marks the link ready.
    l->uart->writeDescriptor(ccc, QByteArray::fromHex("0100"));
}

void QtBleBackend::infoDetails(const QString& id) {
    Link* l = link(id);
    if (!l || !l->info) return;
    const QLowEnergyCharacteristic c = l->info->characteristic(serialNumber());
    if (!c.isValid()) {
        serialDone(id, std::nullopt);
        return;
    }
    l->info->readCharacteristic(c);
}

// The first outcome wins, be it a value or nothing, so the receiver gets one serialRead per
// set-up. An empty value that was read stays distinct from no value.
void QtBleBackend::serialDone(const QString& id, const std::optional<QByteArray>& value) {
    Link* l = link(id);
    if (!l || l->serialDone) return;
    l->serialDone = true;
    emitLater([id, value](BleEvents& e) { e.serialRead(id, value); });
}

void QtBleBackend::linkGone(const QString& id) {
    // Taking the record out first makes a second call for the same id do nothing, and the shared
    // pointer keeps it alive to the end of the function.
    const auto l = m_links.take(id);
    if (!l) return;
    const bool wasUp = l->up;
    dropLater(l->uart);
    dropLater(l->info);
    dropLater(l->controller);
    if (wasUp)
        emitLater([id](BleEvents& e) { e.linkDown(id); });
    else
        emitLater([id](BleEvents& e) { e.linkFailed(id); });
}

void QtBleBackend::cancelConnection(const QString& id) {
    Link* l = link(id);
    if (!l || !l->controller) return;
    // An established link keeps its record until the disconnected signal reaches linkGone, so
    // isConnected() stays true until then.
    if (l->up) {
        l->controller->disconnectFromDevice();
        return;
    }
    // Still connecting: stop the attempt (no disconnection signal comes for it).
    linkGone(id);
}

bool QtBleBackend::isConnected(const QString& id) const {
    const auto it = m_links.constFind(id);
    return it != m_links.constEnd() && (*it)->up;
}

QString QtBleBackend::name(const QString& id) const { return m_devices.value(id).name(); }

// A frame that cannot be sent is answered with a queued written(false), so callers handle it the
// same way as a write the logger refused.
void QtBleBackend::write(const QString& id, const QByteArray& frame) {
    Link* l = link(id);
    if (!l || !l->ready || !l->uart) {
        emitLater([id](BleEvents& e) { e.written(id, false); });
        return;
    }
    // The confirmed kind of write is needed: Qt emits characteristicWritten only for it, and
    // written(true) comes from that signal.
    l->uart->writeCharacteristic(l->writeChar, frame, QLowEnergyService::WriteWithResponse);
}

}  // namespace zavora
