// The program's one Bluetooth LE central for Alfano loggers. It finds loggers by their advertised
// name, connects to one (UART notifications on, serial number read from the Device Information
// service), and carries request/reply exchanges: one command frame written, the notified bytes
// gathered until the reply has the length the command calls for. It knows nothing else of the
// command set: reply contents are checked by the client.
//
// All of its state lives on its queue ("com.zavora.alfano", a thread of its own in the program):
// the backend's events arrive there and every operation hops there. Callers are coroutines on
// another thread; each pending operation resolves its caller exactly once, through the caller's
// event loop.
//
// One exchange at a time: requests and connects pass one first-in-first-out gate, so there is at
// most one pending connect or reply, and each has its own deadline timer on the injected clock.
// Events count only for the peripheral the pending operation is addressed to: bytes, a write
// error, a failed link or a disconnection of another logger never decide its outcome. After a
// failed request the gate is held 0.8 s more before the next exchange may start.
//
// `connect` returns once the link is ready and the serial number has been read (or at most 2 s
// after the link became ready), so an identification right after it sees the serial.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "alfano/AlfanoError.h"
#include "alfano/AlfanoProtocol.h"
#include "alfano/BleBackend.h"
#include "alfano/BleQueue.h"
#include "support/AsyncGate.h"
#include "support/Clock.h"

namespace zavora {

class AlfanoBluetooth final : private BleEvents {
public:
    using MakeBackend = std::function<std::unique_ptr<BleBackend>(BleQueue& queue)>;

    struct Found {
        QString id;
        QString name;
        bool operator==(const Found&) const = default;
    };

    // Longest wait for the powered-on state.
    static constexpr std::chrono::seconds powerWait{3};
    static constexpr std::chrono::seconds connectTimeout{12};
    // How long a ready link waits for the serial number before `connect` returns without it.
    static constexpr std::chrono::seconds serialWait{2};
    static constexpr std::chrono::milliseconds failurePause{800};
    // Listed for a connected logger whose name is not known.
    static inline const QString unnamed = QStringLiteral("ALFANO");

    // `make` runs on the queue and builds the backend there.
    AlfanoBluetooth(const MakeBackend& make, Clock& clock,
                    BleQueue::Mode mode = BleQueue::Mode::ownThread);
    ~AlfanoBluetooth() override;
    AlfanoBluetooth(const AlfanoBluetooth&) = delete;
    AlfanoBluetooth& operator=(const AlfanoBluetooth&) = delete;

    // The program's central over Qt Bluetooth (BlueZ) on the system clock, made on first use
    // (a QCoreApplication must exist); shut down with the application.
    static AlfanoBluetooth& shared();

    Clock& clock() const { return m_clock; }
    BleQueue& queue() { return m_queue; }

    // Returns once the adapter is powered on; bluetoothDenied, bluetoothOff.
    QCoro::Task<void> ready(std::stop_token stop = {});
    // Scans `seconds` and returns the loggers found (names beginning "ALFANO-" in any case, plus
    // connected loggers), each once, ordered by name. Cancelled when `stop` is requested.
    QCoro::Task<QList<Found>> scan(double seconds, std::stop_token stop = {});
    // Is the link to this logger ready for requests. Any thread.
    bool isConnected(const QString& id) const;
    // The serial number read from this logger, if any yet (kept after disconnection). Any thread.
    std::optional<QString> serial(const QString& id) const;
    // Counts the links made ready to this logger (0: none yet); a new link has a new number.
    // Any thread.
    quint64 linkGeneration(const QString& id) const;
    // Makes the link ready; returns at once when it already is. notConnected, timeout.
    QCoro::Task<void> connect(QString id, std::stop_token stop = {});
    // Asks for the link to be dropped; does not wait.
    void disconnect(const QString& id);
    // Sends one command and returns exactly its reply length in bytes. notConnected, timeout;
    // Cancelled when stopped while waiting for the gate.
    QCoro::Task<QByteArray> request(QString id, AlfanoProtocol::Command command,
                                    double timeoutSeconds, std::stop_token stop = {});

private:
    struct ConnectOp {
        quint64 seq = 0;
        QString id;
        Handoff<Done> caller;
        bool uartReady = false;
        bool serialDone = false;
        std::unique_ptr<ClockTimer> timer;
    };
    struct ReplyOp {
        quint64 seq = 0;
        QString id;
        qint64 expected = 0;
        QByteArray bytes;
        Handoff<QByteArray> caller;
        std::unique_ptr<ClockTimer> timer;
    };

    // On the queue.
    void readyOnQueue(Handoff<Done> caller);
    QList<Found> finishScan();
    void connectOnQueue(const QString& id, Handoff<Done> caller);
    void sendOnQueue(const QString& id, const QByteArray& frame, qint64 expected,
                     Clock::Duration timeout, Handoff<QByteArray> caller);
    void failConnect(const QString& id, const AlfanoError& error);
    void finishConnect();
    void failReply(const QString& id, const AlfanoError& error);
    QString logName(const QString& id) const;

    // BleEvents, on the queue.
    void powerChanged(BlePower state) override;
    void discovered(const BlePeripheral& peripheral) override;
    void linkUp(const QString& id) override;
    void linkFailed(const QString& id) override;
    void linkDown(const QString& id) override;
    void uartReady(const QString& id) override;
    void uartFailed(const QString& id) override;
    void serialRead(const QString& id, const std::optional<QByteArray>& value) override;
    void written(const QString& id, bool ok) override;
    void notified(const QString& id, const QByteArray& bytes) override;

    Clock& m_clock;
    BleQueue m_queue;
    // The callers' side: one exchange (request or connect) at a time.
    AsyncGate m_gate;

    // Queue state.
    std::unique_ptr<BleBackend> m_backend;
    std::deque<Handoff<Done>> m_powered;
    std::vector<std::unique_ptr<ClockTimer>> m_powerTimers;
    QHash<QString, QString> m_seen;   // found by the current scan: id → name
    QSet<QString> m_known;            // every logger ever found or connected to
    QHash<QString, QString> m_names;  // their latest advertised names
    quint64 m_seq = 0;
    std::optional<ConnectOp> m_connect;
    std::optional<ReplyOp> m_reply;

    // Read from any thread, written on the queue.
    mutable std::mutex m_mirrorLock;
    QSet<QString> m_ready;              // links ready for requests
    QHash<QString, QString> m_serials;  // serial numbers read, kept after disconnection
    QHash<QString, quint64> m_generations;
};

}  // namespace zavora
