// The simulated logger's memory image and its answers. Lap tables sit from 0x001000, each on its
// own 256-byte boundary; session data from 0x010000 (or past the tables), one session right
// after the other, so each listed session's region holds exactly its header and samples.
#include "alfano/SimulatedAlfanoLogger.h"

#include <algorithm>

#include "fixture.h"

namespace zavora {

namespace {

// Builds a logger's numbered blocks and flat memory from test fixtures, then answers command
// frames from them. answer() decodes a frame, records the command, applies the configured
// misbehaviour, has reply() build the bytes and cuts them into notifications. A link has to send
// the right PIN before other commands get a reply, and linked() closes it again for each new link.
// One lock guards the memory, the behaviour, the PIN and the record of commands.
constexpr qint64 kDirectoryBlock = 15;
constexpr qint64 kFirstEntryBlock = 18;
constexpr qint64 kTablesFrom = 0x001000;
constexpr qint64 kDataFrom = 0x010000;
constexpr qsizetype kBlockSize = 128;
constexpr std::uint8_t kAccepted = 0xFF;
constexpr std::uint8_t kRefused = 0x00;
// What the logger says to identify: not examined by the link.
constexpr char kIdentity[] = "ALFANO6 SIM 1.00";

QByteArray qbytes(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

std::uint8_t xorOf(const char* p, qsizetype n) {
    std::uint8_t x = 0;
    for (qsizetype i = 0; i < n; ++i) x ^= static_cast<std::uint8_t>(p[i]);
    return x;
}

// Appends the XOR of the bytes, so the XOR of the whole result is zero: 01 02 04 becomes 01 02 04
// 07.
QByteArray withCheck(QByteArray data) {
    data.append(static_cast<char>(xorOf(data.constData(), data.size())));
    return data;
}

// Gives the next multiple of `to`, leaving exact multiples alone: 1968 to 256 gives 2223 / 256 =
// 8, so 2048. Meant for values of zero or more.
qint64 roundUp(qint64 v, qint64 to) { return (v + to - 1) / to * to; }

// The cast to unsigned matters where char is signed: a byte of 0x80 or more would turn negative
// and spoil the shifts and ORs in decode().
std::uint8_t byteAt(const QByteArray& frame, int i) { return static_cast<std::uint8_t>(frame[i]); }

// A frame of the wrong length, with a wrong check byte or with an unknown code gives nothing, and
// answer() then stays silent.
std::optional<AlfanoProtocol::Command> decode(const QByteArray& frame) {
    using Command = AlfanoProtocol::Command;
    if (frame.size() != AlfanoProtocol::frameSize) return std::nullopt;
    if (xorOf(frame.constData(), frame.size() - 1) != byteAt(frame, frame.size() - 1))
        return std::nullopt;
    switch (byteAt(frame, 0)) {
        case 0x2D:
            return Command::open(QString::fromLatin1(frame.mid(1, 6)));
        case 0x36:
            return Command::identify();
        case 0x2B:
            // Little-endian number: bytes 2C 01 give 0x2C + 0x100 = 300.
            return Command::block(byteAt(frame, 1) | (byteAt(frame, 2) << 8));
        case 0x17:
            // A three-byte little-endian address, then the page count: 00 10 00 02 asks for two
            // pages from 0x001000.
            return Command::pages(
                byteAt(frame, 1) | (byteAt(frame, 2) << 8) | (byteAt(frame, 3) << 16),
                byteAt(frame, 4));
        default:
            return std::nullopt;
    }
}

}  // namespace

SimulatedAlfanoLogger::Config SimulatedAlfanoLogger::Config::demo() {
    Config c;
    c.id = QStringLiteral("00:0E:0B:6A:1F:01");
    c.name = QStringLiteral("ALFANO-6A1F");
    c.serial = QByteArray("00006A1F");
    Session first;
    first.laps = 4;
    first.hour = 10;
    first.minute = 12;
    Session second;
    second.laps = 6;
    second.hour = 11;
    second.minute = 40;
    second.second = 17;
    c.sessions = {first, second};
    return c;
}

SimulatedAlfanoLogger::SimulatedAlfanoLogger(Config config)
    : m_config(std::move(config)), m_pin(m_config.pin) {
    // Lap tables first, to know where the data may begin.
    QList<fixture::AlfanoParts> parts;
    qint64 table = kTablesFrom;
    QList<qint64> tables;
    for (const Session& s : m_config.sessions) {
        tables.append(table);
        // Each table gets (laps + 2) * 328 bytes, rounded up to whole pages. In the demo 4 laps
        // need 1968 bytes and take 2048, so the second table starts at 0x001800; its 6 laps need
        // 2624 and take 2816, ending at 0x002300.
        table += roundUp(qint64(s.laps + 2) * 328, AlfanoProtocol::pageSize);
    }
    // The tables push the data further out only when they pass 0x010000; the demo's end at
    // 0x002300, so its data starts at 0x010000.
    qint64 start = std::max(kDataFrom, roundUp(table, AlfanoProtocol::pageSize));
    // Order matters: each session starts where the one before it ended, and that end is known only
    // once its data has been built.
    for (qsizetype k = 0; k < m_config.sessions.size(); ++k) {
        const Session& s = m_config.sessions[k];
        fixture::AlfanoScenario scenario;
        scenario.laps = s.laps;
        scenario.sectors = s.sectors;
        scenario.sector_samples = s.sectorSamples;
        scenario.lead = s.lead;
        scenario.tail = s.tail;
        scenario.start = static_cast<std::uint32_t>(start);
        scenario.lap_table = static_cast<std::uint32_t>(tables[k]);
        scenario.header.day = static_cast<std::uint8_t>(s.day);
        scenario.header.month = static_cast<std::uint8_t>(s.month);
        scenario.header.year = static_cast<std::uint8_t>(s.year);
        scenario.header.hour = static_cast<std::uint8_t>(s.hour);
        scenario.header.minute = static_cast<std::uint8_t>(s.minute);
        scenario.header.second = static_cast<std::uint8_t>(s.second);
        scenario.header.track = s.track.toStdString();
        scenario.header.driver = s.driver.toStdString();
        fixture::AlfanoParts p = fixture::make_alfano_parts(scenario);
        Stored stored;
        stored.block = kFirstEntryBlock + k;
        stored.start = start;
        stored.end = start + static_cast<qint64>(p.data.size());
        stored.lapTable = tables[k];
        stored.entry = qbytes(p.entry);
        stored.sectors = qbytes(p.sectors);
        stored.data = qbytes(p.data);
        // The header's "next" field: where the next session starts.
        const auto next = static_cast<std::uint32_t>(stored.end);
        // Three bytes at offsets 4 to 6, lowest first: an end of 0x012345 is stored as 45 23 01.
        // It is patched in here because the length is known only after the fixture has run.
        for (int i = 0; i < 3; ++i) stored.data[4 + i] = static_cast<char>(next >> (8 * i));
        start = stored.end;
        m_stored.append(stored);
    }
    for (const Stored& s : m_stored) {
        putBlock(s.block, s.entry);
        putMemory(s.lapTable, s.sectors);
        putMemory(s.start, s.data);
    }
    // With no sessions the directory block is not written and reads as 0xFF throughout.
    if (!m_stored.isEmpty()) {
        putBlock(kDirectoryBlock, qbytes(fixture::alfano_directory(
                                      static_cast<std::uint16_t>(m_stored.size()),
                                      static_cast<std::uint8_t>(kFirstEntryBlock),
                                      static_cast<std::uint32_t>(m_stored.last().end))));
    }
}

QByteArray SimulatedAlfanoLogger::block(qint64 number) const {
    std::lock_guard guard(m_lock);
    return m_blocks.value(number, QByteArray(kBlockSize, '\xFF'));
}

// Addresses outside the image read as 0xFF, before the start as well as past the end: four bytes
// from -2 are FF FF and then the first two bytes of memory.
QByteArray SimulatedAlfanoLogger::memory(qint64 address, qint64 length) const {
    std::lock_guard guard(m_lock);
    QByteArray out(length, '\xFF');
    const qint64 have = m_memory.size();
    for (qint64 i = 0; i < length && address + i < have; ++i) {
        if (address + i >= 0) out[i] = m_memory[address + i];
    }
    return out;
}

// Grows the image when needed and fills the gap with 0xFF, such as the space between the lap
// tables and the session data. The address must not be negative.
void SimulatedAlfanoLogger::putMemory(qint64 address, const QByteArray& bytes) {
    std::lock_guard guard(m_lock);
    const qint64 end = address + bytes.size();
    if (m_memory.size() < end) m_memory.append(QByteArray(end - m_memory.size(), '\xFF'));
    std::copy(bytes.cbegin(), bytes.cend(), m_memory.begin() + address);
}

// A block is stored at exactly 128 bytes: longer input is cut and shorter input is padded with
// 0xFF.
void SimulatedAlfanoLogger::putBlock(qint64 number, const QByteArray& bytes) {
    std::lock_guard guard(m_lock);
    QByteArray b = bytes.left(kBlockSize);
    if (b.size() < kBlockSize) b.append(QByteArray(kBlockSize - b.size(), '\xFF'));
    m_blocks.insert(number, b);
}

// answer() counts down inside the stored behaviour, so this copy shows what is left of each
// counter, not what was first set.
SimulatedAlfanoLogger::Behaviour SimulatedAlfanoLogger::behaviour() const {
    std::lock_guard guard(m_lock);
    return m_behaviour;
}

void SimulatedAlfanoLogger::setBehaviour(const Behaviour& behaviour) {
    std::lock_guard guard(m_lock);
    m_behaviour = behaviour;
}

// Checked at the next open command; a link that is already open stays open.
void SimulatedAlfanoLogger::setPin(const QString& pin) {
    std::lock_guard guard(m_lock);
    m_pin = pin;
}

// Includes commands that were refused, dropped or left unanswered, but not frames that failed to
// decode.
QList<AlfanoProtocol::Command> SimulatedAlfanoLogger::received() const {
    std::lock_guard guard(m_lock);
    return m_received;
}

void SimulatedAlfanoLogger::clearReceived() {
    std::lock_guard guard(m_lock);
    m_received.clear();
}

int SimulatedAlfanoLogger::links() const {
    std::lock_guard guard(m_lock);
    return m_links;
}

// The PIN has to be sent again on every new link.
void SimulatedAlfanoLogger::linked() {
    std::lock_guard guard(m_lock);
    ++m_links;
    m_open = false;
}

SimulatedAlfanoLogger::Reaction SimulatedAlfanoLogger::answer(const QByteArray& frame) {
    const std::optional<AlfanoProtocol::Command> command = decode(frame);
    std::lock_guard guard(m_lock);
    Reaction r;
    if (!command) return r;
    m_received.append(*command);
    // Counts pages commands: with 3, the first two go on as usual and the third drops the link.
    // The counter is then cleared, so a new link is not dropped again. This comes before the
    // silent test, so a silent logger can still drop the link.
    if (command->type() == AlfanoProtocol::Command::Case::pages && m_behaviour.dropLinkAtPages &&
        --*m_behaviour.dropLinkAtPages <= 0) {
        m_behaviour.dropLinkAtPages.reset();
        r.dropLink = true;
        return r;
    }
    if (m_behaviour.silent) return r;
    // One counter per command code: 2 leaves the next two such commands unanswered. They never
    // reach reply(), so a dropped open changes nothing about the link.
    int& drop = m_behaviour.dropNext[command->code()];
    if (drop > 0) {
        --drop;
        return r;
    }
    bool answered = false;
    const QByteArray bytes = reply(*command, answered);
    if (!answered) return r;
    if (!m_behaviour.strayBefore.isEmpty()) r.notifications.append(m_behaviour.strayBefore);
    // At least one byte per piece, or a chunk of zero would never finish the loop. A 129-byte
    // block reply in chunks of 20 makes six full notifications and one of 9 bytes.
    const qsizetype piece = std::max(1, m_behaviour.chunk);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        r.notifications.append(bytes.mid(at, piece));
    r.delay = m_behaviour.replyDelay;
    return r;
}

// Under the lock.
QByteArray SimulatedAlfanoLogger::reply(const AlfanoProtocol::Command& command, bool& answered) {
    using Case = AlfanoProtocol::Command::Case;
    answered = true;
    if (command.type() == Case::open) {
        // A wrong PIN also closes a link that was open, and it is answered with the refusal byte,
        // not with silence.
        m_open = command.pin() == m_pin;
        return QByteArray(1, static_cast<char>(m_open ? kAccepted : kRefused));
    }
    if (!m_open) {
        answered = false;
        return {};
    }
    switch (command.type()) {
        case Case::identify:
            // Sixteen characters, without the terminating zero and without a check byte.
            return QByteArray(kIdentity, 16);
        case Case::block:
            return withCheck(m_blocks.value(command.number(), QByteArray(kBlockSize, '\xFF')));
        case Case::pages: {
            // A count of zero gets no answer; it would also leave the reply empty, with no check
            // byte for the corruption step below to change.
            if (command.count() < 1) {
                answered = false;
                return {};
            }
            QByteArray out;
            for (qint64 i = 0; i < command.count(); ++i) {
                const qint64 at = command.address() + i * AlfanoProtocol::pageSize;
                QByteArray page(AlfanoProtocol::pageSize, '\xFF');
                for (qint64 j = 0; j < page.size() && at + j < m_memory.size(); ++j)
                    page[j] = m_memory[at + j];
                // Every page carries its own check byte, so three pages of 256 make 3 * 257 = 771
                // bytes.
                out.append(withCheck(page));
            }
            if (m_behaviour.corruptPages > 0) {
                --m_behaviour.corruptPages;
                // The index just past the first page's data is that page's check byte. XOR with a
                // non-zero value always changes it, so exactly the first page of the reply fails
                // its check.
                out[AlfanoProtocol::pageSize] =
                    static_cast<char>(out[AlfanoProtocol::pageSize] ^ 0x5A);
            }
            return out;
        }
        case Case::open:
            break;
    }
    answered = false;
    return {};
}

}  // namespace zavora
