// Desktop notifications over org.freedesktop.Notifications.
#include "platform/SystemNotifier.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Sends desktop notifications as asynchronous D-Bus calls inside coroutines. Both public
// operations first go through capabilities(), which asks the service once and keeps the answer in
// m_capabilities. notify() uses that list to choose the body's form, and clears it when the send
// fails, so the next call asks again.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

SystemNotifier::SystemNotifier(QDBusConnection bus, int callTimeoutMs)
    : m_bus(std::move(bus)), m_callTimeoutMs(callTimeoutMs) {}

QCoro::Task<std::optional<QStringList>> SystemNotifier::capabilities() {
    if (m_capabilities) {
        // A copy: GCC 12 moves a member named in co_return, which would empty the cache.
        std::optional<QStringList> cached = m_capabilities;
        co_return cached;
    }
    if (!m_bus.isConnected()) co_return std::nullopt;
    // The object may be destroyed while the coroutine is suspended, so this guarded pointer is
    // tested before a member is touched after the wait.
    const QPointer<SystemNotifier> self(this);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    const QDBusPendingCall pending = m_bus.asyncCall(call, m_callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::download().info(QStringLiteral("notificação: serviço indisponível (") +
                             reply.errorName() + u')');
        co_return std::nullopt;
    }
    // A reply without arguments gives an invalid QVariant and so an empty list, which still counts
    // as an answer, unlike nullopt.
    const QVariant value = reply.arguments().value(0);
    const QStringList caps = value.metaType() == QMetaType::fromType<QDBusArgument>()
                                 ? qdbus_cast<QStringList>(value.value<QDBusArgument>())
                                 : value.toStringList();
    if (self) m_capabilities = caps;
    co_return caps;
}

QCoro::Task<bool> SystemNotifier::requestAuthorization() {
    const auto caps = co_await capabilities();
    co_return caps.has_value();
}

QCoro::Task<> SystemNotifier::notify(QString title, QString body) {
    const QPointer<SystemNotifier> self(this);
    const auto caps = co_await capabilities();
    // m_bus and m_callTimeoutMs are read below, so a destroyed notifier must stop here. Title and
    // body are by-value parameters and live in the coroutine frame.
    if (!caps || !self) co_return;
    const QString shownBody =
        caps->contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Argument order and integer widths must match the D-Bus signature of Notify. The final -1
    // leaves the display time to the server.
    call << applicationName << quint32(0) << QString() << title << shownBody << QStringList()
         << QVariantMap() << qint32(-1);
    const QDBusPendingCall pending = m_bus.asyncCall(call, m_callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::download().error(QStringLiteral("notificação não mostrada: ") + reply.errorName());
        // The service may have gone: ask again next time.
        if (self) m_capabilities.reset();
    }
}

}  // namespace zavora
