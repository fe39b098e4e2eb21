// The live Bluetooth stack: Qt Bluetooth on BlueZ. The adapter is a QBluetoothLocalDevice (its
// host mode gives the power state; no adapter reads as unsupported, or as serviceMissing when
// BlueZ itself is not on the system bus, so the user is told which of the two is missing), the
// scan a
// QBluetoothDeviceDiscoveryAgent limited to Bluetooth LE, and each logger gets its own
// QLowEnergyController, made afresh for every connection. After the link comes up the backend
// discovers the services, sets up the transparent-UART service (write characteristic; the notify
// characteristic's CCC descriptor written with "notifications on") and reads the Device
// Information service's Serial Number String.
//
// Peripherals are named by their Bluetooth address text ("AA:BB:CC:DD:EE:FF"), which BlueZ keeps
// for the device. Built and used on the central's queue only; Qt's signals are turned into
// BleEvents through queued calls, so an event never arrives inside one of the backend's calls.
//
// What a user's machine needs: BlueZ (bluetoothd, 5.42 or later, for its GATT D-Bus API) and a
// Bluetooth LE adapter.
#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QHash>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <functional>
#include <memory>

#include "alfano/QueuedBleBackend.h"

class QBluetoothDeviceDiscoveryAgent;

namespace zavora {

class QtBleBackend final : public QueuedBleBackend {
public:
    explicit QtBleBackend(BleQueue& queue);
    ~QtBleBackend() override;

    void setEvents(BleEvents* events) override;
    BlePower power() const override;
    // Whether BlueZ ("org.bluez") is on the bus.
    static bool bluezRunning(const QDBusConnection& bus = QDBusConnection::systemBus());
    // The state of a computer where Qt finds no adapter.
    static BlePower withoutAdapter(bool bluezRunning) {
        return bluezRunning ? BlePower::unsupported : BlePower::serviceMissing;
    }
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
    // One logger's connection and its two services.
    struct Link {
        std::unique_ptr<QLowEnergyController> controller;
        std::unique_ptr<QLowEnergyService> uart;
        std::unique_ptr<QLowEnergyService> info;
        QLowEnergyCharacteristic writeChar;
        QLowEnergyCharacteristic notifyChar;
        bool up = false;     // the link came up
        bool ready = false;  // notifications are on
        bool serialDone = false;
    };

    void ensureLocalDevice() const;
    void servicesFound(const QString& id);
    void uartDetails(const QString& id);
    void readSerial(const QString& id);
    void infoDetails(const QString& id);
    void serialDone(const QString& id, const std::optional<QByteArray>& value);
    void linkGone(const QString& id);
    Link* link(const QString& id);

    mutable std::unique_ptr<QBluetoothLocalDevice> m_local;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> m_agent;
    QHash<QString, QBluetoothDeviceInfo> m_devices;  // every device the scans reported
    QHash<QString, std::shared_ptr<Link>> m_links;
};

}  // namespace zavora
