// Lenient reading of a listed session's date and time texts, and its JSON form.
//
// Numbers in the texts are decimal integers with an optional sign, ASCII digits only; a piece
// that is not one (or does not fit 64 bits) is dropped. The start instant follows the Gregorian
// calendar's lenient arithmetic: a day past the month's end or an hour past 23 runs on into the
// following days, as a calendar built from components does.
#include "devices/DashSession.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QTextBoundaryFinder>
#include <cstdio>
#include <limits>
#include <vector>

#include "devices/DeviceInfo.h"

namespace zavora {

namespace {

std::optional<qint64> parseInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

std::vector<qint64> integersIn(const QString& text, QChar separator) {
    std::vector<qint64> out;
    for (const QStringView piece : QStringView(text).split(separator, Qt::SkipEmptyParts)) {
        if (auto n = parseInteger(piece)) out.push_back(*n);
    }
    return out;
}

QString padded(qint64 v, int width) {
    return QStringLiteral("%1").arg(QString::number(v), width, QLatin1Char('0'));
}

}  // namespace

QString DashSession::id() const {
    QString out;
    appendId(out);
    return out;
}

void DashSession::appendId(QString& out) const {
    // The library asks for thousands of ids on every rebuild: one allocation, not one per piece.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(size));
    out.reserve(out.size() + fileName.size() + date.size() + time.size() + n + 3);
    out.append(fileName).append(u'|').append(date).append(u'|').append(time).append(u'|');
    out.append(QLatin1String(digits, n));
}

std::optional<DashSession::Ymd> DashSession::ymd() const {
    const std::vector<qint64> n = integersIn(date, u'/');
    if (n.size() != 3) return std::nullopt;
    const qint64 day = n[0], month = n[1];
    qint64 year = n[2];
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (year < 100) year += 2000;
    return Ymd{year, month, day};
}

std::optional<QDateTime> DashSession::startDate() const {
    const auto d = ymd();
    if (!d) return std::nullopt;
    if (d->year < std::numeric_limits<int>::min() || d->year > std::numeric_limits<int>::max())
        return std::nullopt;
    const QDate first(int(d->year), int(d->month), 1);
    if (!first.isValid()) return std::nullopt;  // year 0 has no place in the calendar
    const QDate day = first.addDays(d->day - 1);

    const std::vector<qint64> t = integersIn(time, u':');
    const qint64 h = t.size() > 0 ? t[0] : 0;
    const qint64 m = t.size() > 1 ? t[1] : 0;
    const qint64 s = t.size() > 2 ? t[2] : 0;
    if (h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
        QDateTime at(day, QTime(int(h), int(m), int(s)), Qt::LocalTime);
        if (!at.isValid()) return std::nullopt;
        return at;
    }
    // Out-of-range fields run on from midnight; keep the arithmetic far from overflow.
    constexpr qint64 kLimit = qint64(1) << 40;
    if (h < -kLimit || h > kLimit || m < -kLimit || m > kLimit || s < -kLimit || s > kLimit)
        return std::nullopt;
    QDateTime at(day, QTime(0, 0), Qt::LocalTime);
    at = at.addSecs(h * 3600 + m * 60 + s);
    if (!at.isValid()) return std::nullopt;
    return at;
}

std::optional<qint64> DashSession::secondsInDay() const {
    const std::vector<qint64> t = integersIn(time, u':');
    const qint64 h = t.size() > 0 ? t[0] : 0;
    const qint64 m = t.size() > 1 ? t[1] : 0;
    const qint64 s = t.size() > 2 ? t[2] : 0;
    if (h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) return h * 3600 + m * 60 + s;
    return std::nullopt;
}

QString DashSession::startHHMM() const {
    // Characters as the user sees them (grapheme clusters), not UTF-16 units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, time);
    qsizetype end = 0;
    for (int i = 0; i < 5; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return time.left(end);
}

QString DashSession::dayFolder() const {
    const auto d = ymd();
    if (!d) return QStringLiteral("sem-data");
    return padded(d->year, 4) + u'-' + padded(d->month, 2) + u'-' + padded(d->day, 2);
}

std::optional<double> DashSession::bestLapSeconds() const {
    if (!bestLapMs) return std::nullopt;
    return double(*bestLapMs) / 1000.0;
}

QJsonObject DashSession::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("fileName"), fileName);
    o.insert(QStringLiteral("size"), size);
    o.insert(QStringLiteral("date"), date);
    o.insert(QStringLiteral("time"), time);
    o.insert(QStringLiteral("laps"), laps);
    if (bestLapNumber) o.insert(QStringLiteral("bestLapNumber"), *bestLapNumber);
    if (bestLapMs) o.insert(QStringLiteral("bestLapMs"), *bestLapMs);
    o.insert(QStringLiteral("driver"), driver);
    o.insert(QStringLiteral("track"), track);
    return o;
}

std::optional<DashSession> DashSession::fromJson(const QJsonObject& o) {
    DashSession s;
    const QJsonValue fileName = o.value(QStringLiteral("fileName"));
    const QJsonValue date = o.value(QStringLiteral("date"));
    const QJsonValue time = o.value(QStringLiteral("time"));
    const QJsonValue driver = o.value(QStringLiteral("driver"));
    const QJsonValue track = o.value(QStringLiteral("track"));
    if (!fileName.isString() || !date.isString() || !time.isString() || !driver.isString() ||
        !track.isString())
        return std::nullopt;
    const auto size = jsonInt64(o.value(QStringLiteral("size")));
    const auto laps = jsonInt64(o.value(QStringLiteral("laps")));
    if (!size || !laps) return std::nullopt;
    s.fileName = fileName.toString();
    s.size = *size;
    s.date = date.toString();
    s.time = time.toString();
    s.laps = *laps;
    s.driver = driver.toString();
    s.track = track.toString();
    // Optional keys: missing and null both read as absent; any other wrong type fails.
    for (auto [key, field] : {std::pair{QStringLiteral("bestLapNumber"), &s.bestLapNumber},
                              std::pair{QStringLiteral("bestLapMs"), &s.bestLapMs}}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) continue;
        *field = jsonInt64(v);
        if (!*field) return std::nullopt;
    }
    return s;
}

bool DashSession::operator==(const DashSession& o) const {
    return fileName == o.fileName && size == o.size && date == o.date && time == o.time &&
           laps == o.laps && bestLapNumber == o.bestLapNumber && bestLapMs == o.bestLapMs &&
           driver == o.driver && track == o.track;
}

size_t qHash(const DashSession& s, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.fileName);
    seed = combine(seed, s.size);
    seed = combine(seed, s.date);
    seed = combine(seed, s.time);
    seed = combine(seed, s.laps);
    seed = combine(seed, s.bestLapNumber.has_value());
    seed = combine(seed, s.bestLapNumber.value_or(0));
    seed = combine(seed, s.bestLapMs.has_value());
    seed = combine(seed, s.bestLapMs.value_or(0));
    seed = combine(seed, s.driver);
    seed = combine(seed, s.track);
    return seed;
}

}  // namespace zavora
