// The network path as NetworkManager reports it on the system D-Bus: its overall state, its
// primary connection, and the access point each Wi-Fi device is on (a hop from one access point
// to another keeps the state and may keep the primary connection). The monitor reads these once
// when it starts, then follows NetworkManager's signals and reports a change only when one of them
// really differs from what it knew, so NetworkManager's several signals for one change (the
// StateChanged signal and the property change) make one report. Wi-Fi devices that appear later
// are followed too.
//
// Without a system bus or without NetworkManager nothing is reported and nothing waits. Lives on
// the thread that starts it (the main thread) and calls `onChange` there.
#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/NetworkPathMonitoring.h"

namespace zavora {

namespace nm {
class PropertiesSignals;
class ManagerSignals;
}  // namespace nm

class NetworkManagerPathMonitor final : public QObject, public NetworkPathMonitoring {
    Q_OBJECT
public:
    explicit NetworkManagerPathMonitor(QDBusConnection bus = QDBusConnection::systemBus());
    ~NetworkManagerPathMonitor() override;

    void start(std::function<void()> onChange) override;
    void stop() override;

    // The initial state has been read (tests wait for it before changing anything).
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    void ready();

private:
    struct Path {
        std::optional<quint32> state;
        QString primary;
        QHash<QString, QString> accessPoints;  // Wi-Fi device → active access point
        bool operator==(const Path&) const = default;
    };

    QCoro::Task<> readInitial(quint64 generation);
    QCoro::Task<> followDevice(QString device, quint64 generation, bool report);
    void managerPropertiesChanged(const QString& interface, const QVariantMap& changed);
    void managerStateChanged(uint state);
    void apply(const Path& next);

    QDBusConnection m_bus;
    std::function<void()> m_onChange;
    quint64 m_generation = 0;
    bool m_ready = false;
    Path m_path;
    std::unique_ptr<nm::PropertiesSignals> m_managerProperties;
    std::unique_ptr<nm::ManagerSignals> m_manager;
    std::vector<std::unique_ptr<nm::PropertiesSignals>> m_devices;
};

}  // namespace zavora
