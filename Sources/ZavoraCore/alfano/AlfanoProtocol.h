// What the Alfano link sends and checks that is not radio work: the logger's BLE constants, the
// four commands it may send with their codes and reply lengths, the 258-byte command frame, and
// the checked data bytes of block and page replies. The frame and the checks are done by the core
// (operations 80-82); this namespace holds no state and may be used from any thread.
//
// Reply checks throw AlfanoError shortReply or badChecksum; the open and identify replies are read
// by the link itself and never come here.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <cstdint>
#include <utility>

namespace zavora::AlfanoProtocol {

// Advertised name prefix of the loggers.
inline constexpr QLatin1String namePrefix{"ALFANO-"};
// The BLE module's transparent-UART service, the characteristic written with frames and the one
// that notifies the reply bytes.
inline constexpr QLatin1String service{"49535343-FE7D-4AE5-8FA9-9FAFD205E455"};
inline constexpr QLatin1String writeCharacteristic{"49535343-8841-43F4-A8D4-ECBE34729BB3"};
inline constexpr QLatin1String notifyCharacteristic{"49535343-1E4D-4BD9-BA61-23C647249616"};

inline constexpr qsizetype frameSize = 258;
inline constexpr qsizetype pageSize = 256;
// The largest page count the link asks for in one pages command.
inline constexpr qint64 maxPagesPerRead = 8;
// The logger's factory PIN: offered when no PIN is stored for a logger, never forced.
inline constexpr QLatin1String defaultPin{"482917"};

// The only command codes the link may send (open, identify, block, pages); nothing that writes to
// the logger's memory is ever sent.
const QSet<std::uint8_t>& readOnlyCodes();

// One command to the logger. Equal when the case and the payload are equal (PINs as text).
class Command {
public:
    enum class Case { open, block, pages, identify };

    static Command open(const QString& pin) { return Command(Case::open, pin, 0, 0); }
    static Command block(qint64 number) { return Command(Case::block, {}, number, 0); }
    static Command pages(qint64 address, qint64 count) {
        return Command(Case::pages, {}, address, count);
    }
    static Command identify() { return Command(Case::identify, {}, 0, 0); }

    Case type() const { return m_case; }
    const QString& pin() const { return m_pin; }  // open
    qint64 number() const { return m_a; }         // block
    qint64 address() const { return m_a; }        // pages
    qint64 count() const { return m_b; }          // pages

    std::uint8_t code() const;
    // Bytes the logger answers with: 1 (open), 129 (block), 257 per page (pages), 16 (identify).
    qint64 responseLength() const;

    bool operator==(const Command& other) const;

private:
    Command(Case c, QString pin, qint64 a, qint64 b)
        : m_case(c), m_pin(std::move(pin)), m_a(a), m_b(b) {}

    Case m_case;
    QString m_pin;
    qint64 m_a;
    qint64 m_b;
};

// The 258-byte frame of a command. Parameters keep only their low bits (block number 16, address
// 24, page count 8); a PIN contributes its first six UTF-8 bytes and is padded with "0".
QByteArray frame(const Command& command);
// The 128 data bytes of a block reply (bytes after the check byte are ignored).
QByteArray blockPayload(QByteArrayView reply);
// The count × 256 data bytes of a pages reply; a count below 1 gives nothing. A bad check byte in
// any page fails the whole reply.
QByteArray pagesPayload(QByteArrayView reply, qint64 count);

}  // namespace zavora::AlfanoProtocol
