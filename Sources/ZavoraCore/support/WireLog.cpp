// Frame log lines. The checksum shown is the sum of the payload bytes modulo 65,536, the same
// sum the frame carries in its trailer, computed by the core (operation stcpChecksum).
#include "support/WireLog.h"

#include <QUuid>

#include "bridge/Nucleo.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {
// What stands in the line of a frame that carries a secret.
const QString kSecretNote = QStringLiteral(" (conteúdo sigiloso omitido)");
}  // namespace

WireLog::WireLog() : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper()) {}

qint64 WireLog::nextCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return ++m_count;
}

QString WireLog::checksumText(QByteArrayView payload) {
    std::uint32_t sum = 0;
    try {
        sum = Nucleo::call(
            Nucleo::Op::stcpChecksum, [&](WireWriter& w) { w.data(payload); },
            [](WireReader& r) { return r.u32(); });
    } catch (const Nucleo::Failure&) {
        return QStringLiteral("0x????");  // a payload the core cannot take: no sum in the log
    }
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(sum & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

void WireLog::logCounted(QString line, QByteArrayView bytes, Content content) {
    const bool dump = nextCount() <= kDumpedFrames;
    if (content == Content::secret) {
        line += kSecretNote;
    } else if (dump) {
        line += u' ';
        line += hex(bytes);
    }
    Log::proto().debug(line);
}

void WireLog::sent(STCPTag tag, QByteArrayView payload, QByteArrayView written, Content content) {
    QString line =
        QStringLiteral("[%1] TX %2 %3 B").arg(m_id, tagText(tag), QString::number(written.size()));
    if (content == Content::plain) line += QStringLiteral(" ck=") + checksumText(payload);
    logCounted(std::move(line), written, content);
}

void WireLog::received(QByteArrayView bytes, Content content) {
    logCounted(QStringLiteral("[%1] RX raw %2 B").arg(m_id, QString::number(bytes.size())), bytes,
               content);
}

void WireLog::decoded(STCPTag tag, QByteArrayView payload, Content content) {
    QString line = QStringLiteral("[%1] RX %2 payload=%3 B")
                       .arg(m_id, tagText(tag), QString::number(payload.size()));
    line += content == Content::secret ? QString(kSecretNote)
                                       : QStringLiteral(" ck=") + checksumText(payload);
    Log::proto().debug(line);
}

QString WireLog::hex(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    const qsizetype shown = n < kDumpLimit ? n : kDumpLimit;
    QString out = QString::fromLatin1(QByteArray(bytes.data(), shown).toHex(' '));
    if (n > kDumpLimit) out += QStringLiteral(" …(+%1 B)").arg(n - kDumpLimit);
    return out;
}

}  // namespace zavora
