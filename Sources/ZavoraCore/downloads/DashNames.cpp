// Dash network-name rules of the downloads store (see DashNames.h).
#include "downloads/DashNames.h"

#include <QRegularExpression>
#include <QStringList>

#include "dash/AiMSSID.h"

namespace zavora::DashNames {

namespace {

std::optional<quint64> readDecimal(QStringView text, quint64 limit) {
    if (text.startsWith(u'+')) text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    quint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace

bool isDashNetwork(const QString& ssid) {
    static const QRegularExpression expression(QStringLiteral("^AiM-(MYC6|M6|MYC5|M5)-"));
    return expression.match(ssid).hasMatch();
}

std::optional<QString> dashName(const QString& ssid) {
    qsizetype position = 0;
    int pieces = 0;
    while (pieces < 3) {
        const qsizetype separator = ssid.indexOf(u'-', position);
        const qsizetype end = separator < 0 ? ssid.size() : separator;
        if (end > position) ++pieces;
        if (separator < 0) return std::nullopt;
        position = separator + 1;
    }
    const QString rest = ssid.mid(position);
    if (rest.isEmpty() || !isDashNetwork(ssid)) return std::nullopt;
    return rest;
}

std::optional<quint32> readUInt32(const QString& text) {
    const auto v = readDecimal(text, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return quint32(*v);
}

std::optional<quint32> numericSerial(const QString& ssid) {
    const auto text = AiMSSID::serial(ssid);
    if (!text) return std::nullopt;
    return readUInt32(*text);
}

bool serialMatches(const QString& text, quint32 serial) {
    if (text.isEmpty() || text.size() > 10 || serial == 0) return false;
    const auto parsed = readDecimal(text, ~quint64(0));
    if (!parsed) return false;
    quint64 modulus = 1;
    for (qsizetype i = 0; i < text.size(); ++i) modulus *= 10;
    return *parsed == quint64(serial) % modulus;
}

bool isIPLike(const QString& text) {
    if (text.isEmpty()) return false;
    bool separator = false;
    for (char32_t c : text.toUcs4()) {
        if (c == U'.' || c == U':') {
            separator = true;
            continue;
        }
        const auto cat = QChar::category(c);
        if (cat != QChar::Number_DecimalDigit && cat != QChar::Number_Letter &&
            cat != QChar::Number_Other)
            return false;
    }
    return separator;
}

}  // namespace zavora::DashNames
