// Discovery replies: read through the core, written here. Address and firmware texts that do not
// give the expected numbers leave zeros; texts are cut to their fields, never past them.
#include "dash/DiscoveryReply.h"

#include "bridge/Nucleo.h"
#include "dash/AiMProtocol.h"

namespace zavora {

namespace {

// The numbers of a dotted text: empty pieces dropped, pieces that do not read as a decimal
// number up to `max` left out.
QList<std::uint32_t> dottedNumbers(const QString& text, std::uint32_t max) {
    QList<std::uint32_t> out;
    for (const QString& piece : text.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint v = piece.toUInt(&ok, 10);
        if (ok && v <= max && !piece.startsWith(u'+') && !piece.startsWith(u'-')) out << v;
    }
    return out;
}

// At most `max` UTF-8 bytes of the text, never ending inside a character.
QByteArray utf8Prefix(const QString& text, qsizetype max) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max) return bytes;
    qsizetype n = max;
    while (n > 0 && (std::uint8_t(bytes[n]) & 0xC0) == 0x80) --n;
    bytes.truncate(n);
    return bytes;
}

void put(QByteArray& out, const QByteArray& bytes, qsizetype at) {
    for (qsizetype k = 0; k < bytes.size(); ++k) out[at + k] = bytes[k];
}

}  // namespace

std::optional<DiscoveryReply> DiscoveryReply::parse(const QByteArray& datagram) {
    return Nucleo::value(
        Nucleo::Op::discovery, [&](WireWriter& w) { w.data(datagram); },
        [](WireReader& r) -> std::optional<DiscoveryReply> {
            if (r.u8() == 0) return std::nullopt;
            DiscoveryReply d;
            d.reportedIP = r.str();
            d.name = r.str();
            d.firmware = r.str();
            d.serial = r.u32();
            d.wifiConfigName = r.str();
            d.aimIdentifier = r.optStr();
            return d;
        });
}

QByteArray DiscoveryReply::encoded() const {
    QByteArray out(AiMProtocol::discoveryReplyLength, '\0');
    out[0] = char(0xEC);
    out[4] = 2;
    const auto ip = dottedNumbers(reportedIP, 255);
    if (ip.size() == 4) {
        for (int k = 0; k < 4; ++k) out[8 + k] = static_cast<char>(ip[k]);
    }
    // Name and Wi-Fi name keep a terminator inside their 48 bytes.
    put(out, name.toUtf8().left(47), 20);
    put(out, QByteArrayLiteral("idn\x01"), 84);
    const auto fw = dottedNumbers(firmware, 0xFFFF);
    for (int k = 0; k < 3 && k < fw.size(); ++k) {
        out[88 + 2 * k] = static_cast<char>(fw[k]);
        out[89 + 2 * k] = static_cast<char>(fw[k] >> 8);
    }
    LE::putU32LE(out, serial, 96);
    put(out, wifiConfigName.toUtf8().left(47), 148);
    if (aimIdentifier) put(out, utf8Prefix(*aimIdentifier, identifierMax), 196);
    Q_ASSERT(out.size() == AiMProtocol::discoveryReplyLength);
    return out;
}

DeviceModel DiscoveryReply::model() const {
    return DeviceModel::from(aimIdentifier ? *aimIdentifier : wifiConfigName);
}

}  // namespace zavora
