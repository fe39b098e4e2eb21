// Frame log lines. The checksum shown is the sum of the payload bytes modulo 65,536, the same
// sum the frame carries in its trailer, computed by the core (operation stcpChecksum).
#include "support/WireLog.h"

#include <QUuid>

#include "bridge/Nucleo.h"
#include "support/ZVLogger.h"

namespace zavora {

WireLog::WireLog() : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper()) {}

qint64 WireLog::nextCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return ++m_count;
}

QString WireLog::checksumText(QByteArrayView payload) {
    const std::uint32_t sum = Nucleo::value(
        Nucleo::Op::stcpChecksum, [&](WireWriter& w) { w.data(payload); },
        [](WireReader& r) { return r.u32(); });
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(sum & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

void WireLog::logCounted(QString line, QByteArrayView bytes) {
    if (nextCount() <= kDumpedFrames) {
        line += u' ';
        line += hex(bytes);
        Log::proto().info(line);
    } else {
        Log::proto().debug(line);
    }
}

void WireLog::sent(STCPTag tag, QByteArrayView payload, QByteArrayView written) {
    logCounted(QStringLiteral("[%1] TX %2 %3 B ck=%4")
                   .arg(m_id, tagText(tag), QString::number(written.size()), checksumText(payload)),
               written);
}

void WireLog::received(QByteArrayView bytes) {
    logCounted(QStringLiteral("[%1] RX raw %2 B").arg(m_id, QString::number(bytes.size())), bytes);
}

void WireLog::decoded(STCPTag tag, QByteArrayView payload) {
    Log::proto().debug(
        QStringLiteral("[%1] RX %2 payload=%3 B ck=%4")
            .arg(m_id, tagText(tag), QString::number(payload.size()), checksumText(payload)));
}

QString WireLog::hex(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    const qsizetype shown = n < kDumpLimit ? n : kDumpLimit;
    QString out = QString::fromLatin1(QByteArray(bytes.data(), shown).toHex(' '));
    if (n > kDumpLimit) out += QStringLiteral(" …(+%1 B)").arg(n - kDumpLimit);
    return out;
}

}  // namespace zavora
