// Wall-clock dates as the date and time field edits them, in the computer's time zone (or a given
// one). A day and a time of day do not always name one instant: in a daylight-saving gap the
// time does not exist that day, and when the clocks go back it exists twice. `resolve` takes the
// first instant after the gap for a missing time (what the clock shows once it jumped) and the
// first occurrence of a repeated one, so a typed or picked date never becomes invalid.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

namespace zavora::DateRules {

// The instant of `time` on `date` in `zone` (see above); invalid only for an invalid date.
QDateTime resolve(const QDate& date, const QTime& time,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());
// The day picked in the calendar, keeping the time of day (hours, minutes, seconds) of `time`;
// `time` unchanged when no instant answers.
QDateTime day(const QDate& picked, const QDateTime& time,
              const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same day with another time of day (the clock box).
QDateTime withTime(const QDateTime& at, const QTime& time,
                   const QTimeZone& zone = QTimeZone::systemTimeZone());
// "qui, 7 mar 2024": the day's text in Brazilian Portuguese, without any ".".
QString label(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace zavora::DateRules
