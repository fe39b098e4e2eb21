// Notifications through the desktop's notification service, org.freedesktop.Notifications on the
// session D-Bus: the service every Linux desktop (GNOME, KDE, XFCE, notification daemons such as
// dunst or mako) provides, and which shows notifications whether or not our window is in front.
//
// "Authorised" means the service answers: Linux has no per-program permission, and a desktop
// without a notification service cannot show one anyway. Every notification is sent under the
// application name "Velmora" with `replaces_id` 0, so each call shows a new one. Servers that
// render markup in the body (capability "body-markup") get the body escaped, so a device name
// such as "Kart <Azul> & Cia" is shown as written and cannot inject markup or links. Without a
// session bus or a service both operations do nothing, quickly; errors are logged, never thrown.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

#include "platform/DownloadNotifier.h"

namespace zavora {

class SystemNotifier final : public QObject, public DownloadNotifier {
    Q_OBJECT
public:
    explicit SystemNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                            int callTimeoutMs = 5000);

    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<> notify(QString title, QString body) override;

    static inline const QString applicationName = QStringLiteral("Velmora");

private:
    // The server's capabilities, asked once per answer; none when the service does not answer.
    QCoro::Task<std::optional<QStringList>> capabilities();

    QDBusConnection m_bus;
    int m_callTimeoutMs;
    std::optional<QStringList> m_capabilities;
};

}  // namespace zavora
