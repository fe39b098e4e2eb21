// The days of the downloads table: the rows grouped by the date the logger recorded them, one
// summary per distinct date text with its row count, newest first, and the rows of one chosen day.
// The sidebar lists the summaries; the table shows `filter` of the same rows, so a day's row
// always shows exactly the rows counted for it.
//
// Dates are the logger's own texts ("dd/MM/yyyy"), compared exactly: no trimming, no parsing. The
// order comes from a sort key that turns a three-piece date into year, month and day run together
// ("07/03/2024" → "20240307"), compared as text; a date of another shape keeps its own text as key
// (so the empty date sorts last). Dates are not padded, so "7/3/2024" and "07/03/2024" are two
// days and need not sort as a calendar would. Days with equal keys keep the order in which they
// first appear.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "downloads/DownloadRecords.h"

namespace zavora {

struct DaySummary {
    QString day;    // the date text as the rows carry it
    int count = 0;  // rows with that date, at least 1

    QString id() const { return day; }
    // "07/03/2024 · 2 sessões" ("sessão" for one).
    QString label() const;

    static QList<DaySummary> days(const QList<SessionRow>& rows);
    // The rows of `day` in their order; all of `rows` when no day is given.
    static QList<SessionRow> filter(const QList<SessionRow>& rows,
                                    const std::optional<QString>& day);
    static QString sortKey(const QString& day);

    bool operator==(const DaySummary&) const = default;
};

}  // namespace zavora
