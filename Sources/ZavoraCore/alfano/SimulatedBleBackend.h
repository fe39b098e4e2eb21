// The Bluetooth stack of tests and demo mode: simulated Alfano loggers (any number at once) and
// other advertising devices, an adapter whose power a test switches, and every event of a real
// stack delivered the way one would: from an event-loop turn of its own on the central's queue,
// a reply as a run of notifications, late ones after their delay on the injected clock.
//
// The controls (`setPower`, `powerOffLogger`, `dropLink`, `notifyFrom`, `advertise`) may be
// called from any thread; they take effect on the queue. What the stack was asked is recorded.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "alfano/QueuedBleBackend.h"
#include "alfano/SimulatedAlfanoLogger.h"

namespace zavora {

class SimulatedBleBackend final : public QueuedBleBackend {
public:
    explicit SimulatedBleBackend(BleQueue& queue, BlePower power = BlePower::poweredOn);
    ~SimulatedBleBackend() override;

    // Adds a logger (before or after the central starts; on the queue from then on).
    void add(std::shared_ptr<SimulatedAlfanoLogger> logger);
    // A device that only advertises this name (never connectable).
    void addAdvertiser(const BlePeripheral& peripheral);

    // Controls, from any thread.
    void setPower(BlePower state);
    // The logger is switched off: its link drops, it stops advertising and accepts no link.
    void powerOffLogger(const QString& id);
    void powerOnLogger(const QString& id);
    // The logger drops the link on its own.
    void dropLink(const QString& id);
    // Unasked bytes from a logger on its notify characteristic, now or after `delay`.
    void notifyFrom(const QString& id, const QByteArray& bytes, Clock::Duration delay = {});
    // A new advertisement while scanning (a changed name, a new device).
    void advertise(const BlePeripheral& peripheral);

    // What was asked of the stack, from any thread.
    int scansStarted() const;
    int connectsAsked(const QString& id) const;
    bool scanning() const;

    // BleBackend, on the queue.
    BlePower power() const override;
    void startScan() override;
    void stopScan() override;
    QList<BlePeripheral> connectedPeripherals() const override;
    bool knows(const QString& id) const override;
    void connectPeripheral(const QString& id) override;
    void cancelConnection(const QString& id) override;
    bool isConnected(const QString& id) const override;
    QString name(const QString& id) const override;
    void write(const QString& id, const QByteArray& frame) override;

private:
    struct Link {
        bool up = false;
        quint64 generation = 0;  // counts links; late work of an older link is dropped
    };

    // Runs `work` on the queue after `delay` (now: a queued call).
    void later(Clock::Duration delay, std::function<void()> work);
    void takeDown(const QString& id);
    bool stillLinked(const QString& id, quint64 generation) const;

    mutable std::mutex m_lock;  // guards everything below (controls come from any thread)
    BlePower m_power;
    bool m_scanning = false;
    int m_scans = 0;
    QHash<QString, int> m_connects;
    QHash<QString, std::shared_ptr<SimulatedAlfanoLogger>> m_loggers;
    QList<QString> m_order;  // loggers in the order they were added
    QList<BlePeripheral> m_advertisers;
    QHash<QString, Link> m_links;
    QHash<QString, bool> m_systemConnected;

    // On the queue only.
    quint64 m_nextTimer = 0;
    std::map<quint64, std::unique_ptr<ClockTimer>> m_timers;
};

}  // namespace zavora
