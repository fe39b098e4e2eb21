// An Alfano logger in memory, for tests and demo mode. Its memory is written by the synthetic
// session writers (Sources/SyntheticSessions): the directory in block 15, one entry block per
// session from block 18, each session's lap table, and its data (header and samples) laid end to end from 0x010000, the
// directory's write pointer just past the last one. It answers the read-only command set as the
// link expects: open (1 byte: 0xFF accepted, 0x00 refused), identify (16 bytes), block (128 bytes
// and their XOR) and pages (per page 256 bytes and their XOR); a frame with a wrong check byte,
// and any command but open before the PIN was accepted on the current link, get no answer.
//
// Behaviours a test switches on: notifications cut into pieces of any size (20 bytes like the
// BLE module, or 1), replies that come late, stray bytes before a reply, silence (always, or for
// the next few commands of a code), a wrong PIN, corrupted page replies, the link dropped before
// a given pages command, the logger switched off, the serial number late, never, or absent.
//
// Thread-safe: the state sits behind one lock held for short reads and updates; the backend
// calls `answer` on the central's queue while a test changes behaviours from its own thread.
// Deterministic: no random source. It records every command it received.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

#include "alfano/AlfanoProtocol.h"
#include "support/Clock.h"

namespace zavora {

class SimulatedAlfanoLogger {
public:
    // One recorded session: what the fixture writers need to build it.
    struct Session {
        int laps = 3;
        int sectors = 3;
        int sectorSamples = 100;
        int lead = 20;
        int tail = 30;
        int day = 16, month = 12, year = 26;  // year without the century
        int hour = 14, minute = 5, second = 0;
        QString track = QStringLiteral("Kartodromo Teste");
        QString driver = QStringLiteral("Piloto");
    };

    struct Config {
        QString id;    // the peripheral's identifier (an address-like text)
        QString name;  // advertised name; may be empty
        // The Device Information service's serial number; none: the logger has no such service.
        std::optional<QByteArray> serial;
        QString pin = AlfanoProtocol::defaultPin;
        QList<Session> sessions;
        // Held connected by the system when the program starts (it does not advertise then).
        bool connectedToSystem = false;

        // A logger with two short sessions (demo mode).
        static Config demo();
    };

    // Where one session lies in memory and the parts it was built from.
    struct Stored {
        qint64 block = 0;  // its entry block
        qint64 start = 0;
        qint64 end = 0;  // start of the next session, or the write pointer
        qint64 lapTable = 0;
        QByteArray entry;    // the 128-byte entry block
        QByteArray sectors;  // the lap table as written
        QByteArray data;     // header and samples: memory [start, end)
    };

    struct Behaviour {
        int chunk = 20;                      // notification piece size (1 or more)
        Clock::Duration replyDelay{0};       // every reply comes this late
        QByteArray strayBefore;              // notified ahead of every reply
        bool silent = false;                 // answers nothing
        QHash<std::uint8_t, int> dropNext;   // code → the next n such commands get no answer
        int corruptPages = 0;                // the next n pages replies carry a wrong check byte
        std::optional<int> dropLinkAtPages;  // the link drops on the n-th pages command from now
        bool uartBroken = false;             // the UART service lacks its notify characteristic
        std::optional<Clock::Duration> serialDelay = Clock::Duration{0};  // none: never answered
        bool poweredOff = false;  // no advertising, connections never come up
    };

    // What the logger does with one frame.
    struct Reaction {
        QList<QByteArray> notifications;  // in order, already cut into pieces
        Clock::Duration delay{0};
        bool dropLink = false;
    };

    explicit SimulatedAlfanoLogger(Config config);

    const Config& config() const { return m_config; }
    QString id() const { return m_config.id; }
    QString name() const { return m_config.name; }

    // The sessions as laid out in memory, in directory order.
    QList<Stored> sessions() const { return m_stored; }
    // 128 bytes of a block (0xFF where nothing was written).
    QByteArray block(qint64 number) const;
    // Memory bytes (0xFF past what was written).
    QByteArray memory(qint64 address, qint64 length) const;
    // Overwrites memory or a whole block (to build damaged loggers).
    void putMemory(qint64 address, const QByteArray& bytes);
    void putBlock(qint64 number, const QByteArray& bytes);

    Behaviour behaviour() const;
    void setBehaviour(const Behaviour& behaviour);
    // Changes the behaviour under the lock.
    template <class F>
    void change(F&& edit) {
        std::lock_guard guard(m_lock);
        edit(m_behaviour);
    }
    void setPin(const QString& pin);

    // Every command received, in order (open commands with the PIN as sent).
    QList<AlfanoProtocol::Command> received() const;
    void clearReceived();
    // Links made to the logger so far.
    int links() const;

    // Called by the backend: a new link came up (the PIN must be given again), and one frame.
    void linked();
    Reaction answer(const QByteArray& frame);

private:
    QByteArray reply(const AlfanoProtocol::Command& command, bool& answered);

    const Config m_config;
    QList<Stored> m_stored;

    mutable std::mutex m_lock;
    QByteArray m_memory;
    QHash<qint64, QByteArray> m_blocks;
    Behaviour m_behaviour;
    QString m_pin;
    bool m_open = false;
    int m_links = 0;
    QList<AlfanoProtocol::Command> m_received;
};

}  // namespace zavora
