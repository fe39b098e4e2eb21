// The browser's view of the library: one DatabaseEntry per downloaded session (the record as
// downloaded, the session as shown with the user's corrections, its tags), the two entry orders,
// the six groupings with their Portuguese titles, the groups and the totals. Everything here is a
// pure function of its arguments; SessionDatabase builds the entries.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "library/DownloadIndex.h"
#include "library/SessionTags.h"

namespace zavora {

struct DatabaseEntry {
    QString deviceID;
    QString deviceName;
    DashSession session;
    DownloadRecord record;
    SessionTags tags;
    bool fileExists = false;
    // The library root the entry was listed from: the file addresses below are given only for
    // paths inside it, since stored paths arrive from the cloud. Empty means no confinement.
    QString root;

    QString id() const { return deviceID + u'#' + record.session.id(); }
    QString value(DatabaseField f) const;
    QString notes() const { return tags.notes.value_or(QString()); }
    QSet<qint64> excludedLaps() const;
    bool dateFixed() const { return tags.date.has_value() || tags.time.has_value(); }
    // Empty (or absent) when the stored path leaves the library root.
    QString xrzURL() const;
    std::optional<QString> xrkURL() const;
    QString fileURL() const;  // the inflated copy when it exists now, else the compressed file
    QString searchText() const;
    bool operator==(const DatabaseEntry&) const = default;
};

enum class DatabaseSort { newest, bestLap };
QString sortRaw(DatabaseSort s);
QString sortTitle(DatabaseSort s);
std::optional<DatabaseSort> sortFromRaw(const QString& raw);

enum class DatabaseGrouping { driver, championship, track, kart, device, month };
inline const DatabaseGrouping allGroupings[] = {
    DatabaseGrouping::driver, DatabaseGrouping::championship, DatabaseGrouping::track,
    DatabaseGrouping::kart,   DatabaseGrouping::device,       DatabaseGrouping::month};

namespace Grouping {
inline const char* storageKey = "databaseAgrupamento";
QString raw(DatabaseGrouping g);
std::optional<DatabaseGrouping> fromRaw(const QString& raw);
QString title(DatabaseGrouping g);
QString plural(DatabaseGrouping g);
QString emptyTitle(DatabaseGrouping g);
std::optional<DatabaseField> field(DatabaseGrouping g);
QString key(DatabaseGrouping g, const DatabaseEntry& e);
QString title(DatabaseGrouping g, const QString& key, const QList<DatabaseEntry>& in);
extern const QStringList months;
}  // namespace Grouping

struct DatabaseGroup {
    QString key;
    QString title;
    int count = 0;
    qint64 laps = 0;
    std::optional<qint64> bestLapMs;
    std::optional<QDateTime> lastDate;
    QList<DatabaseEntry> entries;
    bool operator==(const DatabaseGroup&) const = default;
};

struct DatabaseStats {
    explicit DatabaseStats(const QList<DatabaseEntry>& entries);
    int sessions = 0;
    qint64 laps = 0;
    std::optional<DatabaseEntry> best;
    int drivers = 0;
    int tracks = 0;
    qint64 bytes = 0;
    bool operator==(const DatabaseStats&) const = default;
};

namespace Browse {
QList<DatabaseEntry> search(const QList<DatabaseEntry>& entries, const QString& text);
QList<DatabaseEntry> sorted(const QList<DatabaseEntry>& entries, DatabaseSort by);
void sortInPlace(QList<DatabaseEntry>& entries, DatabaseSort by);
QList<DatabaseGroup> groups(const QList<DatabaseEntry>& entries, DatabaseGrouping by,
                            DatabaseSort sort);
// Non-empty field values of the entries, without exact duplicates, in display order.
QStringList suggestions(const QList<DatabaseEntry>& entries, DatabaseField field);
// The session's start as milliseconds since 1970 (DashSession::startDate), remembered per date and
// time text.
std::optional<qint64> startMs(const DashSession& session);
// Display order: the user's locale, ignoring case (accents count), stable.
void sortForDisplay(QStringList& list);
// Case- and accent-blind form used by the search.
QString fold(const QString& s);
// Plain comparison of Unicode scalar values after canonical composition.
int compareScalars(const QString& a, const QString& b);
}  // namespace Browse

}  // namespace zavora
