// The DashClient of one Alfano logger reached over Bluetooth LE: it opens the logger with its PIN,
// identifies it, lists the sessions in its memory and downloads one session (lap table and data
// pages) into a ".alf" container in the temporary folder. Also a SlowTransfer (500 bytes/s), a
// ClosableClient and a LapTimeSource.
//
// Every radio exchange goes through the shared central, one at a time across all loggers. Each
// operation runs inside a bracket: the first one connects, opens and identifies the logger; the
// link is dropped 60 s after the last open operation ended (an operation that ends while another
// is still running arms nothing, so it can never cut a download short).
//
// Opening: the stored PIN (keyring service "com.zavora.alfano", account = the logger's name), or
// the factory PIN when none is stored; after a refusal the user is asked (`askPin`) at most three
// times. A PIN is exactly six ASCII digits, checked before any frame is built; PINs are never
// logged. An accepted PIN other than the factory PIN is stored; a stored PIN is forgotten only
// when the logger explicitly refuses it (a time-out is not a refusal). A prompt left unanswered
// gives up after `pinDeadline`, and the operation's stop token ends it at once.
//
// Runs on the GUI thread (its coroutines and the idle timer); `progress` is called there too.
// The client must outlive the operations started on it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "alfano/AlfanoBluetooth.h"
#include "alfano/AlfanoEntry.h"
#include "alfano/AlfanoHeader.h"
#include "devices/ClosableClient.h"
#include "devices/DashClient.h"
#include "devices/LapTimeSource.h"
#include "devices/SlowTransfer.h"
#include "support/AsyncGate.h"
#include "support/WiFiPasswordStore.h"

namespace zavora {

// The download could not be written to the temporary folder.
class AlfanoWriteError : public std::exception {
public:
    AlfanoWriteError(QString path, QString reason);
    QString path;
    QString reason;  // the platform's text
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

class AlfanoClient final : public DashClient,
                           public SlowTransfer,
                           public ClosableClient,
                           public LapTimeSource {
public:
    // Asks the user for the logger's PIN: `wrong` is false when the stored or factory PIN was
    // refused and true when a PIN the user typed was refused; no answer means cancelled. The
    // prompt should go away when `stop` is requested (the client stops waiting either way).
    using AskPin = std::function<QCoro::Task<std::optional<QString>>(QString name, bool wrong,
                                                                     std::stop_token stop)>;

    static constexpr double rate = 500;  // bytes per second
    static constexpr std::chrono::seconds idleDelay{60};
    // How long an unanswered PIN prompt holds the open.
    static constexpr std::chrono::seconds pinDeadline{120};
    static constexpr double openTimeout = 4;      // seconds
    static constexpr double exchangeTimeout = 6;  // seconds
    // Prompts after the first refusal: with the stored or factory PIN, four PINs at most.
    static constexpr int maxPrompts = 3;

    AlfanoClient(QString id, QString name, std::shared_ptr<WiFiPasswordStore> pins, AskPin askPin,
                 AlfanoBluetooth& ble = AlfanoBluetooth::shared());
    ~AlfanoClient() override;

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }

    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop = {}) override;
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token stop = {}) override;
    QCoro::Task<bool> isRecording(std::stop_token stop = {}) override;
    QCoro::Task<QString> download(DashSession session, Progress progress,
                                  std::stop_token stop = {}) override;
    double bytesPerSecond() const override { return rate; }
    void close() override;
    std::optional<QList<qint64>> lapTimesMs(const DashSession& session,
                                            const std::optional<QString>& xrk) const override;

    // Operations inside the bracket right now.
    int openOperations() const { return m_openOps; }
    // Whether a disconnect is armed.
    bool idleArmed() const { return m_idle != nullptr; }

    // Exactly six ASCII digits.
    static bool isValidPin(const QString& pin);
    // The serial of an identification text: its last eight characters (all of it when shorter)
    // read as hexadecimal, else the low 32 bits of the magnitude of the FNV-1a 64 hash of its
    // UTF-8 bytes taken as a signed number.
    static std::uint32_t serialFor(const QString& text);
    // "alfano_" + date parts reversed + "_" + time without ":" + ".alf"; empty when the header's
    // date or time holds anything but digits and separators.
    static QString fileNameFor(const AlfanoHeader& header);
    // fileName|date|time|size.
    static QString sessionKey(const DashSession& session);

private:
    struct Listed {
        AlfanoEntry entry;
        qint64 end = 0;
    };
    class Leave;

    QCoro::Task<void> enterBracket(std::stop_token stop);
    void leaveBracket();
    void armIdle();
    QCoro::Task<void> ensureOpen(std::stop_token stop);
    QCoro::Task<void> open(std::stop_token stop);
    QCoro::Task<std::optional<QString>> promptPin(bool wrong, std::stop_token stop);
    QCoro::Task<QByteArray> readPages(AlfanoProtocol::Command command, qint64 count,
                                      std::stop_token stop);
    QCoro::Task<QByteArray> readRegion(qint64 address, qint64 length, const Progress* progress,
                                       std::stop_token stop);

    const QString m_id;
    const QString m_name;
    const std::shared_ptr<WiFiPasswordStore> m_pins;
    const AskPin m_askPin;
    AlfanoBluetooth& m_ble;
    Clock& m_clock;

    // GUI thread.
    AsyncGate m_openGate;      // one connect-and-open at a time
    quint64 m_openedLink = 0;  // the link generation on which the logger was opened
    int m_openOps = 0;         // operations inside the bracket
    bool m_idleOwed = false;   // a bracket ended while others ran: arm when the last ends
    std::unique_ptr<ClockTimer> m_idle;

    mutable std::mutex m_lock;  // guards the three below
    QHash<QString, Listed> m_entries;
    std::optional<QList<DashSession>> m_lastList;
    qint64 m_downloading = 0;
};

}  // namespace zavora
