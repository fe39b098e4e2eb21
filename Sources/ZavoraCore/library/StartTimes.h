// How sessions that start close together are told apart where they are listed or labelled side
// by side (the session picker's rows of one date, the open sessions of an analysis in chart
// legends, lap labels and menus): a start reads as hours and minutes; starts that share their
// minute read with their seconds; starts that still read alike get " (2)", " (3)"… after the
// first of them. The times are the stored texts ("14:05:31", or "14:05" when no seconds were
// stored), in the order the caller lists them.
#pragma once

#include <QString>
#include <QStringList>

namespace zavora::StartTimes {

// Hours and minutes of a stored start time, whether the hour has one digit or two.
QString minute(const QString& time);
// The start texts of `times`, in their order, told apart from one another.
QStringList apart(const QStringList& times);

}  // namespace zavora::StartTimes
