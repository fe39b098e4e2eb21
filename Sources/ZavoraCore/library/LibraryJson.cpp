// Strict JSON readers and the row writers of the session library (see LibraryJson.h).
#include "library/LibraryJson.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace zavora::libjson {

namespace {
// Builds messages such as "size: ausente". Being noreturn, it lets callers use the checked value
// right after the test.
[[noreturn]] void fail(const char* key, const char* what) {
    throw DecodeError{
        QStringLiteral("%1: %2").arg(QString::fromUtf8(key), QString::fromUtf8(what))};
}
QJsonValue need(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) fail(key, "ausente");
    return v;
}
// The same test as in need(), so an optional reader that gets past it can only fail on the value's
// type or form, not on its absence.
bool absent(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}
}  // namespace

// Dates are written and read once per session row of the library: the common forms go without
// the locale's formatter and the pattern match, with the same results.
QString isoDate(const QDateTime& t) {
    // Converted before the fields are taken, because the text always ends in Z: 00:30 on 1 May at
    // +02:00 is written as 22:30 on 30 April.
    QDateTime u = t.toUTC();
    const QDate d = u.date();
    const QTime h = u.time();
    if (u.isValid() && d.year() >= 1 && d.year() <= 9999) {
        char text[] = "0000-00-00T00:00:00Z";
        const auto put = [&](int at, int digits, int value) {
            // Fills the field from its last digit backwards, which leaves leading zeros in place:
            // put(5, 2, 7) writes '7' at index 6 and '0' at index 5. A value wider than its field
            // would lose its high digits, hence the year limits above.
            for (int i = at + digits - 1; i >= at; --i, value /= 10) text[i] = char('0' + value % 10);
        };
        put(0, 4, d.year());
        put(5, 2, d.month());
        put(8, 2, d.day());
        put(11, 2, h.hour());
        put(14, 2, h.minute());
        // Milliseconds are cut, not rounded: 10:00:00.999 gives 10:00:00Z.
        put(17, 2, h.second());
        return QString::fromLatin1(text, 20);
    }
    // Reached by invalid dates and by years that do not fit four digits.
    u.setTime(QTime(h.hour(), h.minute(), h.second()));
    return u.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString& s) {
    // "YYYY-MM-DDTHH:MM:SSZ" with a valid date and time.
    if (s.size() == 20 && s[4] == u'-' && s[7] == u'-' && s[10] == u'T' && s[13] == u':' &&
        s[16] == u':' && s[19] == u'Z') {
        // Reads a fixed run of ASCII digits; -1 marks any other character.
        const auto number = [&](int at, int digits) {
            int n = 0;
            for (int i = at; i < at + digits; ++i) {
                if (s[i] < u'0' || s[i] > u'9') return -1;
                n = n * 10 + (s[i].unicode() - u'0');
            }
            return n;
        };
        const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
        const int h = number(11, 2), mi = number(14, 2), se = number(17, 2);
        const QDate date(y, mo, d);
        const QTime time(h, mi, se);
        // The sign test is needed besides isValid(): a year with a letter in it gives -1, which
        // QDate accepts as a year before our era.
        if (std::min({y, mo, d, h, mi, se}) >= 0 && date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    // Takes what the short path did not, chiefly times with an offset: 12:00:00+02:00 is returned
    // as 10:00:00 UTC. The pattern checks only the shape, so 30 February passes it and is refused
    // by the isValid() test below.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(s).hasMatch()) return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

// Without braces the text has 36 characters, the length uuid() demands. Registry and map rows use
// it as their id, so another letter case would give the same record a second id.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

qint64 toInteger(const QJsonValue& v) {
    if (!v.isDouble()) throw DecodeError{QStringLiteral("número inteiro esperado")};
    // An integer held as such is taken without passing through double, which would round
    // 9007199254740993 to 9007199254740992.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    // A number held as a double must be whole: 12.5 throws instead of being rounded.
    const double d = v.toDouble();
    // 2^63 is the first double that does not fit; every integral double below it does.
    if (!std::isfinite(d) || d != std::floor(d) || d >= 9223372036854775808.0 ||
        d < -9223372036854775808.0)
        throw DecodeError{QStringLiteral("número inteiro esperado")};
    return static_cast<qint64>(d);
}
// Integers pass too, but above 2^53 the double may not hold them exactly.
double toNumber(const QJsonValue& v) {
    if (!v.isDouble()) throw DecodeError{QStringLiteral("número esperado")};
    return v.toDouble();
}
QString toStr(const QJsonValue& v) {
    // Qt's toString() answers an empty text for other types, so without this test a number would
    // read as "".
    if (!v.isString()) throw DecodeError{QStringLiteral("texto esperado")};
    return v.toString();
}
QJsonObject toObject(const QJsonValue& v) {
    if (!v.isObject()) throw DecodeError{QStringLiteral("objeto esperado")};
    return v.toObject();
}
QJsonArray toArray(const QJsonValue& v) {
    if (!v.isArray()) throw DecodeError{QStringLiteral("lista esperada")};
    return v.toArray();
}

// In these readers a missing key is reported with its name, while a wrong type gives only the
// expected type, since the converters do not know the key.
QString str(const QJsonObject& o, const char* key) { return toStr(need(o, key)); }
qint64 integer(const QJsonObject& o, const char* key) { return toInteger(need(o, key)); }
double number(const QJsonObject& o, const char* key) { return toNumber(need(o, key)); }
bool boolean(const QJsonObject& o, const char* key) {
    const QJsonValue v = need(o, key);
    if (!v.isBool()) fail(key, "booleano esperado");
    return v.toBool();
}
QDateTime date(const QJsonObject& o, const char* key) {
    auto t = parseIsoDate(str(o, key));
    if (!t) fail(key, "data inválida");
    return *t;
}
QUuid uuid(const QJsonObject& o, const char* key) {
    const QString s = str(o, key);
    const QUuid id = QUuid::fromString(s);
    // Unreadable text gives a null id, so the all-zero UUID is refused with it. The length test
    // turns away the braced form, which fromString would accept.
    if (id.isNull() || s.size() != 36) fail(key, "UUID inválido");
    return id;
}
QJsonObject object(const QJsonObject& o, const char* key) { return toObject(need(o, key)); }
QJsonArray array(const QJsonObject& o, const char* key) { return toArray(need(o, key)); }

std::optional<QString> optStr(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return str(o, key);
}
std::optional<qint64> optInteger(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return integer(o, key);
}
std::optional<double> optNumber(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return number(o, key);
}
std::optional<bool> optBoolean(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return boolean(o, key);
}
std::optional<QDateTime> optDate(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return date(o, key);
}
bool present(const QJsonObject& o, const char* key) { return !absent(o, key); }
std::optional<QList<qint64>> optIntegers(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    QList<qint64> out;
    // One element that is not whole fails the entire list. An empty array gives an empty list, not
    // nullopt.
    for (const QJsonValue& v : array(o, key)) out.append(toInteger(v));
    return out;
}
QJsonArray integers(const QList<qint64>& values) {
    QJsonArray a;
    // Appended as 64-bit integers, so toInteger gives back the exact values.
    for (qint64 v : values) a.append(v);
    return a;
}

void requireFinite(double v) {
    if (!std::isfinite(v)) throw DecodeError{QStringLiteral("número não finito")};
}

// Saves compare this text byte for byte with the bank's baseline, so a change in its form would
// make untouched rows count as changed.
QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray pretty(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Indented); }

QJsonObject parseObject(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // A top-level array parses without error, so the shape needs its own test.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw DecodeError{QStringLiteral("JSON inválido")};
    return doc.object();
}

}  // namespace zavora::libjson
