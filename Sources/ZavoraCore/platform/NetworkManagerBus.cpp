// The shared D-Bus toolkit of the NetworkManager services.
#include "platform/NetworkManagerBus.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMetaObject>

namespace zavora::nm {

// Turns D-Bus requests to NetworkManager into awaitable tasks and their replies into plain Qt
// values. `getProperty` is built on `call`, and both hand an error back as an ordinary message, so
// the caller has to test it with `failed` or accept the empty value that `firstValue` gives. The
// signal proxies each bind the service to one path and one interface, and `Wakeup` carries news
// from their handlers to a suspended coroutine through the event loop.
void registerTypes() {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together, so later calls cost only a check.
    static const bool once = [] {
        qDBusRegisterMetaType<ConnectionSettings>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    (void)once;
}

// The parameters are taken by value because a coroutine keeps its own copies in its frame;
// references could dangle once the caller has gone on.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method,
                               QVariantList args, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    const QDBusPendingCall pending = bus.asyncCall(message, timeoutMs);
    const QDBusMessage reply = co_await pending;
    co_return reply;
}

QCoro::Task<QDBusMessage> getProperty(QDBusConnection bus, QString path, QString interface,
                                      QString name, int timeoutMs) {
    const QVariantList args{interface, name};
    const QDBusMessage reply =
        co_await call(bus, path, propertiesInterface, name::get, args, timeoutMs);
    co_return reply;
}

// An error message and an invalid message both count as failed, since neither has the type
// ReplyMessage.
bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

QVariant firstValue(const QDBusMessage& reply) {
    if (failed(reply) || reply.arguments().isEmpty()) return {};
    QVariant value = reply.arguments().constFirst();
    // Properties.Get answers with a D-Bus variant, which arrives as a QDBusVariant inside the
    // QVariant; the exact type test removes that one layer and leaves other values alone.
    if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

QList<QDBusObjectPath> toPaths(const QVariant& value) {
    // QtDBus leaves a nested container undecoded as a QDBusArgument, while a value already decoded
    // takes the plain conversion below.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

QString toPath(const QVariant& value) {
    // A value that holds no object path converts to an empty one and so ends as "/", the same
    // answer D-Bus gives for "no object".
    const QString path = value.value<QDBusObjectPath>().path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QVariantMap toMap(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

void Wakeup::fire() {
    if (!m_waiter) return;
    // The handle is taken out before the resume is queued, so a second `fire()` in the meantime
    // finds no waiter and cannot resume the coroutine twice.
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    // With `this` as the context, Qt drops the queued call if the Wakeup is destroyed first, so a
    // coroutine frame that owned it is not resumed after its end.
    QMetaObject::invokeMethod(
        this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// The base class wants the interface as a `const char*`, hence the literal here in place of the
// QString constant.
DeviceSignals::DeviceSignals(const QString& path, const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(nm::service, path, "org.freedesktop.NetworkManager.Device", bus,
                             parent) {}

ActiveConnectionSignals::ActiveConnectionSignals(const QString& path, const QDBusConnection& bus,
                                                 QObject* parent)
    : QDBusAbstractInterface(nm::service, path, "org.freedesktop.NetworkManager.Connection.Active",
                             bus, parent) {}

// One object sends PropertiesChanged for all its interfaces, so a handler has to compare the
// `interface` argument before it reads the map.
PropertiesSignals::PropertiesSignals(const QString& path, const QDBusConnection& bus,
                                     QObject* parent)
    : QDBusAbstractInterface(nm::service, path, "org.freedesktop.DBus.Properties", bus, parent) {}

ManagerSignals::ManagerSignals(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(nm::service, nm::managerPath, "org.freedesktop.NetworkManager", bus,
                             parent) {}

}  // namespace zavora::nm
