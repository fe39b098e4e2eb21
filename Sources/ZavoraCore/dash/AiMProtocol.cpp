// The protocol's messages. Payloads, the name rule, hello answers and command decoding go through
// the core; a refusal there is a normal reply (absent value or flag 0), never a core failure.
#include "dash/AiMProtocol.h"

#include <charconv>

#include "bridge/Nucleo.h"
#include "devices/DashError.h"

namespace zavora {

namespace AiMProtocol {

// Upper-case hex without padding: op 26 and sub 2 give "0x1A/0x2".
QString Command::description() const {
    return QStringLiteral("0x%1/0x%2")
        .arg(QString::number(op, 16).toUpper(), QString::number(sub, 16).toUpper());
}

QByteArray discoveryProbe() { return QByteArrayLiteral("aim-ka"); }

// The explicit length is needed because the payload starts with a zero byte, where a plain C
// string would end.
QByteArray helloPayload() { return QByteArray("\x00\x00\x00\x00\x06\x08\x00\x00", 8); }

QSet<Command> readOnlyCommands() { return {listSessions, readFile}; }

STCPFrame hello() { return STCPFrame{STCPTag::stcp, helloPayload()}; }

STCPFrame listRequest() {
    Q_ASSERT(readOnlyCommands().contains(listSessions));
    QByteArray payload = Nucleo::value(
        Nucleo::Op::listRequest, [](WireWriter&) {}, [](WireReader& r) { return r.bytes(); });
    return STCPFrame{STCPTag::stnc, std::move(payload)};
}

// The core's answer starts with a flag: 0 means it refused the name, which becomes invalidFileName
// before any frame exists.
STCPFrame readFileRequest(const QString& fileName) {
    Q_ASSERT(readOnlyCommands().contains(readFile));
    std::optional<QByteArray> payload = Nucleo::value(
        Nucleo::Op::readFileRequest, [&](WireWriter& w) { w.str(fileName); },
        [](WireReader& r) -> std::optional<QByteArray> {
            if (r.u8() == 0) return std::nullopt;
            return r.bytes();
        });
    if (!payload) throw DashError::invalidFileName(fileName);
    return STCPFrame{STCPTag::stnc, std::move(*payload)};
}

STCPFrame ack(std::uint32_t offset) { return STCPFrame{STCPTag::stcp, LE::u32(offset)}; }

std::optional<qint64> helloVersion(const STCPFrame& frame) {
    return Nucleo::value(
        Nucleo::Op::helloVersion,
        [&](WireWriter& w) {
            w.u8(frame.tag == STCPTag::stnc ? 1 : 0);
            w.data(frame.payload);
        },
        [](WireReader& r) { return r.optI64(); });
}

// True only for a frame identical to what `hello` builds, tag included.
bool isHelloEcho(const STCPFrame& frame) {
    return frame.tag == STCPTag::stcp && frame.payload == helloPayload();
}

// The fields must be read in the record's order: flag, op, sub, path.
std::optional<std::pair<Command, QString>> decodeCommand(const QByteArray& payload) {
    return Nucleo::value(
        Nucleo::Op::decodeCommand, [&](WireWriter& w) { w.data(payload); },
        [](WireReader& r) -> std::optional<std::pair<Command, QString>> {
            if (r.u8() == 0) return std::nullopt;
            const std::uint32_t op = r.u32();
            const std::uint32_t sub = r.u32();
            QString path = r.str();
            // Checked before narrowing to 16 bits: 0x10010 would otherwise turn into 0x0010 and
            // pass for another command.
            if (op > 0xFFFF || sub > 0xFFFF) throw WireReader::Malformed();
            return std::pair{
                Command{static_cast<std::uint16_t>(op), static_cast<std::uint16_t>(sub)},
                std::move(path)};
        });
}

bool isValidSessionFileName(const QString& name) {
    return Nucleo::value(
        Nucleo::Op::isValidFileName, [&](WireWriter& w) { w.str(name); },
        [](WireReader& r) { return r.boolean(); });
}

}  // namespace AiMProtocol

namespace LE {

QByteArray u32(std::uint32_t v) {
    QByteArray out(4, '\0');
    putU32LE(out, v, 0);
    return out;
}

// Subtracting from the size, instead of adding 4 to `at`, cannot overflow once `at` is known not
// to be negative. The cast to uint8 stops a signed char such as 0xFF from spreading its sign into
// the higher bytes. Bytes 10 27 00 00 (hex) give 0x2710, that is 10000.
std::optional<std::uint32_t> u32LE(const QByteArray& b, qsizetype at) {
    if (at < 0 || b.size() - at < 4) return std::nullopt;
    const auto byte = [&](qsizetype k) { return std::uint32_t(std::uint8_t(b[at + k])); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

// Overwrites four bytes in place and never grows the array; the caller must provide the room,
// which only debug builds check.
void putU32LE(QByteArray& b, std::uint32_t v, qsizetype at) {
    Q_ASSERT(at >= 0 && b.size() - at >= 4);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

// `length` counts UTF-8 bytes, not characters. Longer text is cut there, no terminator is written,
// and the rest of the field keeps what `b` held.
void putCString(QByteArray& b, const QString& text, qsizetype at, qsizetype length) {
    const QByteArray utf8 = text.toUtf8();
    const qsizetype n = std::min(length, utf8.size());
    Q_ASSERT(at >= 0 && b.size() - at >= n);
    for (qsizetype k = 0; k < n; ++k) b[at + k] = utf8[k];
}

}  // namespace LE

// Shortest text that reads back as the same double, with ".0" added to whole numbers: 3 gives
// "3.0", 0.5 stays "0.5". The search for "e" and "n" leaves exponents, "inf" and "nan" alone.
QString secondsText(double seconds) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    std::string text(buf, r.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return QString::fromStdString(text);
}

}  // namespace zavora
