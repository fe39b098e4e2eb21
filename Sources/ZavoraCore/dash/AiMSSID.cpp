// Dash network names.
#include "dash/AiMSSID.h"

#include <QStringList>

namespace zavora::AiMSSID {

namespace {

bool hasDashPrefix(const QString& ssid) {
    for (const char* p : {"AiM-MYC6-", "AiM-M6-", "AiM-MYC5-", "AiM-M5-"}) {
        if (ssid.startsWith(QLatin1String(p))) return true;
    }
    return false;
}

// Decimal digits only (an optional "+" in front), within 32 bits.
std::optional<quint32> readUInt32(const QString& text) {
    QStringView digits(text);
    if (digits.startsWith(u'+')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    quint64 v = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return quint32(v);
}

}  // namespace

std::optional<QString> serial(const QString& ssid) {
    const QStringList pieces = ssid.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() < 3 || !hasDashPrefix(ssid)) return std::nullopt;
    return pieces[2];
}

QString passwordAccount(const QString& ssid) {
    if (const auto s = serial(ssid); s && !s->isEmpty()) {
        if (const auto n = readUInt32(*s)) return QString::number(*n);
    }
    return ssid;
}

}  // namespace zavora::AiMSSID
