// The small D-Bus toolkit the NetworkManager services share: names of NetworkManager's objects
// and interfaces, asynchronous calls and property reads that never block the event loop, the
// unwrapping of the values QtDBus hands back, signal proxies, and a one-shot wake-up for a
// coroutine that waits for "something changed" (a signal or the injected clock's timer).
//
// The proxies are QDBusAbstractInterface subclasses that declare only the signals we listen to,
// so that they connect with member pointers; they never introspect and never call.
#pragma once

#include <QCoroTask>
#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <coroutine>

namespace zavora::nm {

inline const QString service = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString wirelessInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
inline const QString accessPointInterface =
    QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
inline const QString activeInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString connectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

inline constexpr quint32 deviceTypeWifi = 2;

// Method and property names, as named values: GCC 12 miscompiles a QStringLiteral inside the
// argument list of an awaited call.
namespace name {
inline const QString get = QStringLiteral("Get");
inline const QString getDevices = QStringLiteral("GetDevices");
inline const QString deviceType = QStringLiteral("DeviceType");
inline const QString state = QStringLiteral("State");
inline const QString stateReason = QStringLiteral("StateReason");
inline const QString getAllAccessPoints = QStringLiteral("GetAllAccessPoints");
inline const QString lastScan = QStringLiteral("LastScan");
inline const QString requestScan = QStringLiteral("RequestScan");
inline const QString activeAccessPoint = QStringLiteral("ActiveAccessPoint");
inline const QString ssid = QStringLiteral("Ssid");
inline const QString deactivateConnection = QStringLiteral("DeactivateConnection");
inline const QString deleteConnection = QStringLiteral("Delete");
}  // namespace name

// Connection settings as NetworkManager takes them (a{sa{sv}}).
using ConnectionSettings = QMap<QString, QVariantMap>;

// Registers the D-Bus types used here; safe to call more than once.
void registerTypes();

// An asynchronous call to NetworkManager; the reply (or error message) when it arrives. On a bus
// that is not connected the error comes back at once.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method,
                               QVariantList args = {}, int timeoutMs = 25000);
// org.freedesktop.DBus.Properties.Get; the reply as `call` gives it.
QCoro::Task<QDBusMessage> getProperty(QDBusConnection bus, QString path, QString interface,
                                      QString name, int timeoutMs = 25000);

bool failed(const QDBusMessage& reply);
// The first argument of a reply, with a variant wrapper removed.
QVariant firstValue(const QDBusMessage& reply);
QList<QDBusObjectPath> toPaths(const QVariant& value);
QString toPath(const QVariant& value);  // "/" when absent
QVariantMap toMap(const QVariant& value);

// A coroutine waits with `co_await wakeup.wait()` and is resumed from the event loop after the
// next `fire()`; a fire with nobody waiting is forgotten (the waiter checks its state first).
class Wakeup : public QObject {
public:
    void fire();
    auto wait() {
        struct Awaiter {
            Wakeup* self;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) noexcept { self->m_waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    std::coroutine_handle<> m_waiter;
};

class DeviceSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    DeviceSignals(const QString& path, const QDBusConnection& bus, QObject* parent = nullptr);
Q_SIGNALS:
    void StateChanged(uint newState, uint oldState, uint reason);
};

class ActiveConnectionSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    ActiveConnectionSignals(const QString& path, const QDBusConnection& bus,
                            QObject* parent = nullptr);
Q_SIGNALS:
    void StateChanged(uint state, uint reason);
};

class PropertiesSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    PropertiesSignals(const QString& path, const QDBusConnection& bus, QObject* parent = nullptr);
Q_SIGNALS:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);
};

class ManagerSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    ManagerSignals(const QDBusConnection& bus, QObject* parent = nullptr);
Q_SIGNALS:
    void StateChanged(uint state);
    void DeviceAdded(const QDBusObjectPath& device);
};

}  // namespace zavora::nm
