// One recorded session as a logger lists it, before or after it is downloaded. The date and time
// are kept as the logger's texts ("07/03/24", "14:05:33"); the derived members read them leniently
// and never fail: the calendar date (`ymd`), the start instant in the computer's time zone
// (`startDate`), and the day folder under which the library files the session ("2024-03-07", or
// "sem-data" when the date cannot be read). Equality compares every field; the hash combines
// them in field order.
//
// JSON: "fileName", "size", "date", "time", "laps", "driver", "track" are required;
// "bestLapNumber" and "bestLapMs" are left out when absent and may be missing when read.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zavora {

struct DashSession {
    QString fileName;
    qint64 size = 0;
    QString date;  // day/month/year, two- or four-digit year
    QString time;  // hours:minutes[:seconds]
    qint64 laps = 0;
    std::optional<qint64> bestLapNumber;
    std::optional<qint64> bestLapMs;
    QString driver;
    QString track;

    struct Ymd {
        qint64 year = 0;
        qint64 month = 0;
        qint64 day = 0;
        bool operator==(const Ymd&) const = default;
    };

    // "fileName|date|time|size": the record's identity. A stored session is known as the
    // device's id, "#", then this.
    QString id() const;
    // Appends id() to `out`, growing it once: keys that embed the id are built in one allocation.
    void appendId(QString& out) const;
    // Day, month and year read from `date`; a year below 100 is taken as 20xx.
    std::optional<Ymd> ymd() const;
    // The start in the current time zone; no value without a date.
    std::optional<QDateTime> startDate() const;
    // The seconds from midnight that startDate puts the start at when the hours, minutes and
    // seconds read from `time` are each in range; no value otherwise (such a start runs on from
    // midnight across days, and startDate works it out).
    std::optional<qint64> secondsInDay() const;
    // The first five characters of `time`.
    QString startHHMM() const;
    // "YYYY-MM-DD" (year padded to at least four digits), or "sem-data".
    QString dayFolder() const;
    std::optional<double> bestLapSeconds() const;

    QJsonObject toJson() const;
    static std::optional<DashSession> fromJson(const QJsonObject& object);

    bool operator==(const DashSession& other) const;
};

size_t qHash(const DashSession& session, size_t seed = 0);

}  // namespace zavora
