// What the Alfano central needs of a Bluetooth LE stack, as a small interface of ours: the
// adapter's power state, a scan that reports advertised names, the peripherals the system holds
// connected (they no longer advertise), a connection that sets up the logger's transparent-UART
// service (write characteristic, notify characteristic with notifications switched on through its
// CCC descriptor) and reads the Device Information service's serial number, one write with
// response, and the notified bytes.
//
// Two implementations: `QtBleBackend` over Qt Bluetooth on BlueZ (the program) and
// `SimulatedBleBackend` with in-process `SimulatedAlfanoLogger`s (tests and demo mode).
//
// A backend lives on the central's queue (BleQueue): it is created, called and destroyed there
// and reports through `BleEvents`, also on the queue, always from an event-loop turn of its own,
// never from inside one of its calls. Peripherals are named by a text identifier that stays the
// same for the life of the process (the Bluetooth address on BlueZ). Every event names its
// peripheral; the central decides what an event means for the operation it has pending.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zavora {

enum class BlePower {
    unknown,       // not known yet (the stack is starting)
    resetting,     // the stack is restarting
    unsupported,     // no usable Bluetooth LE adapter
    serviceMissing,  // the system's Bluetooth service (BlueZ) is not running
    unauthorized,    // the program may not use it
    poweredOff,
    poweredOn,
};

// A peripheral as a scan or the system reports it.
struct BlePeripheral {
    QString id;
    QString name;  // the advertised or cached name; may be empty
    bool operator==(const BlePeripheral&) const = default;
};

class BleEvents {
public:
    virtual ~BleEvents() = default;

    virtual void powerChanged(BlePower state) = 0;
    // An advertisement (each one; names are not filtered here).
    virtual void discovered(const BlePeripheral& peripheral) = 0;
    // The link came up; the backend goes on to set up the services.
    virtual void linkUp(const QString& id) = 0;
    // The link could not be made.
    virtual void linkFailed(const QString& id) = 0;
    // The link went down (asked for or not).
    virtual void linkDown(const QString& id) = 0;
    // Both UART characteristics were found and notifications are on: ready for requests.
    virtual void uartReady(const QString& id) = 0;
    // Service discovery failed, a UART characteristic is missing, or notifications could not be
    // switched on. The link itself stays up.
    virtual void uartFailed(const QString& id) = 0;
    // The Serial Number String's raw value, or none when the peripheral has no Device
    // Information service, no such characteristic, or the read failed.
    virtual void serialRead(const QString& id, const std::optional<QByteArray>& value) = 0;
    // The platform's answer to a write with response.
    virtual void written(const QString& id, bool ok) = 0;
    // Bytes notified by the UART notify characteristic.
    virtual void notified(const QString& id, const QByteArray& bytes) = 0;
};

class BleBackend {
public:
    BleBackend() = default;
    BleBackend(const BleBackend&) = delete;
    BleBackend& operator=(const BleBackend&) = delete;
    virtual ~BleBackend() = default;

    // Where the events go; set once before any other call.
    virtual void setEvents(BleEvents* events) = 0;

    virtual BlePower power() const = 0;
    virtual void startScan() = 0;
    virtual void stopScan() = 0;
    // Peripherals the system holds connected to this computer.
    virtual QList<BlePeripheral> connectedPeripherals() const = 0;
    // Whether the backend can reach this identifier (seen in a scan or known to the system).
    virtual bool knows(const QString& id) const = 0;
    // Connects, then discovers the UART and Device Information services, switches notifications
    // on and reads the serial number; the outcome comes as events.
    virtual void connectPeripheral(const QString& id) = 0;
    // Cancels a connection under way or drops the link; linkDown follows when a link was up.
    virtual void cancelConnection(const QString& id) = 0;
    // Whether the link to this peripheral is up (the services may not be set up yet).
    virtual bool isConnected(const QString& id) const = 0;
    virtual QString name(const QString& id) const = 0;
    // One write with response of a whole frame to the UART write characteristic; the stack
    // splits a value longer than one packet itself.
    virtual void write(const QString& id, const QByteArray& frame) = 0;
};

}  // namespace zavora
