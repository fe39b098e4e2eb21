// Dash network names. `matches` builds its expression for every test (names are short and scans
// small); everything else is plain string work on the "-"-separated pieces.
#include "dash/AiMSSID.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace zavora::AiMSSID {

namespace {

// An optional "+", then decimal digits only, within `limit`.
std::optional<quint64> readDecimal(QStringView text, quint64 limit) {
    // Drops a single sign only: in "++5" the second "+" fails the digit test, and a lone "+"
    // leaves empty text, which gives none.
    if (text.startsWith(u'+')) text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    quint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        // Tested before multiplying, so v * 10 + digit can neither pass `limit` nor wrap. With
        // limit 4294967295 and v = 429496729, digit 5 passes because (limit - 5) / 10 is
        // 429496729, while digit 6 gives 429496728 and is refused. The subtraction needs a limit
        // of at least 9.
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace

bool matches(const QString& ssid) {
    const QRegularExpression expression(QString::fromLatin1(pattern));
    if (!expression.isValid()) return false;
    return expression.match(ssid).hasMatch();
}

std::optional<QString> serial(const QString& ssid) {
    const QStringList pieces = ssid.split(u'-', Qt::SkipEmptyParts);
    // The size test must come before pieces[2] is read: "AiM-MYC6-" matches the pattern yet has
    // only two non-empty pieces.
    if (pieces.size() < 3 || !matches(ssid)) return std::nullopt;
    return pieces[2];
}

std::optional<quint32> numericSerial(const QString& ssid) {
    const auto text = serial(ssid);
    if (!text) return std::nullopt;
    const auto v = readDecimal(*text, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return quint32(*v);
}

std::optional<QString> name(const QString& ssid) {
    // Split at "-" at most three times; empty pieces are dropped and do not use up a split.
    qsizetype position = 0;
    // Walks the separators by hand so that the remainder keeps its own "-":
    // "AiM-MYC6-0023404-Pit-2" gives "Pit-2". Each pass moves `position` just past the next
    // separator, and only a non-empty piece raises the count.
    int pieces = 0;
    while (pieces < 3) {
        const qsizetype separator = ssid.indexOf(u'-', position);
        const qsizetype end = separator < 0 ? ssid.size() : separator;
        if (end > position) ++pieces;
        if (separator < 0) return std::nullopt;  // nothing after the last piece
        position = separator + 1;
    }
    const QString rest = ssid.mid(position);
    if (rest.isEmpty() || !matches(ssid)) return std::nullopt;
    return rest;
}

bool serialMatches(const QString& text, quint32 serial) {
    if (text.isEmpty() || text.size() > 10 || serial == 0) return false;
    const auto parsed = readDecimal(text, ~quint64(0));
    if (!parsed) return false;
    // The modulus is 10 to the length of the text. For serial 6013123, "123" gives modulus 1000
    // and wanted 123, a match; "0123" gives modulus 10000 and wanted 3123, no match, since padding
    // zeros count as digits. The ten-character cap keeps the modulus within 64 bits.
    quint64 modulus = 1;
    for (qsizetype i = 0; i < text.size(); ++i) modulus *= 10;
    const quint64 wanted = serial >= modulus ? serial % modulus : serial;
    return *parsed == wanted;
}

QList<WiFiNetwork> dashNetworks(const QList<WiFiNetwork>& networks) {
    QList<WiFiNetwork> dashes;
    for (const WiFiNetwork& n : networks) {
        if (matches(n.ssid)) dashes.append(n);
    }
    // Sorting has to come before duplicates are dropped: the loop below keeps the first record of
    // each name, which is then the one with the highest rssi.
    std::stable_sort(dashes.begin(), dashes.end(),
                     [](const WiFiNetwork& a, const WiFiNetwork& b) { return a.rssi > b.rssi; });
    QList<WiFiNetwork> result;
    QSet<QString> seen;
    for (const WiFiNetwork& n : dashes) {
        if (seen.contains(n.ssid)) continue;
        seen.insert(n.ssid);
        result.append(n);
    }
    return result;
}

bool isAPHost(const QString& address) { return address.startsWith(QLatin1String("10.0.0.")); }

QString passwordAccount(const QString& ssid) {
    // Going through the number gives "AiM-MYC6-0023404-Pit" and "AiM-M6-23404" the same account,
    // "23404". Changing this form would leave passwords already stored under the old account
    // unfound.
    if (const auto n = numericSerial(ssid)) return QString::number(*n);
    return ssid;
}

}  // namespace zavora::AiMSSID
