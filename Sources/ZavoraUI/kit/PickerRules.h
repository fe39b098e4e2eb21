// The session picker's pure rules. The list before anything is typed holds the 80 newest stored
// sessions whose file is there; a search looks through every such session, however old, so a
// driver with a long library still finds an older session by typing (words in any order, case
// and accents ignored, the library's own search). Results are grouped under their date text as
// stored, in the order given (newest first): runs of one date separated by another give two
// headings of that date.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "library/DatabaseEntry.h"

namespace zavora::PickerRules {

inline constexpr int listed = 80;

// The entries a picker offers: those whose file is there, in the given order.
QList<DatabaseEntry> readable(const QList<DatabaseEntry>& entries);
// What the list shows for `search`: without a word the first 80; otherwise every match.
QList<DatabaseEntry> result(const QList<DatabaseEntry>& readable, const QString& search);

struct Group {
    QString date;
    QList<DatabaseEntry> entries;
};
QList<Group> groups(const QList<DatabaseEntry>& entries);

// The row's texts: the start (hours and minutes, without the seconds), the driver ("Sem piloto"
// without one), the details (track and file name, the non-empty ones joined by " · ") and the
// best lap (none without one).
QString startText(const DatabaseEntry& entry);
// The starts of one date's rows, in their order, told apart (`StartTimes::apart`): rows that share
// their minute show the whole time (with its seconds), and rows that still read alike get " (2)",
// " (3)"… after the first of them.
QStringList startTexts(const QList<DatabaseEntry>& group);
QString driverText(const DatabaseEntry& entry);
QString detailText(const DatabaseEntry& entry);
std::optional<QString> bestText(const DatabaseEntry& entry);
// What an empty result says.
QString emptyText(bool nothingStored);

// A stored session's key in the pickers: device id, "#", the session's identity.
QString rowKey(const DatabaseEntry& entry);

}  // namespace zavora::PickerRules
