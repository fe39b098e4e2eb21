// The decisions of the session inspector: the drafts a selection starts with (a field's common
// value, else empty), which fields are mixed, the placeholders, the title, the summary rows of
// one session, the date texts, and what "Salvar" writes. A field the user did not touch is never
// written, so each selected session keeps its own value even where the panel shows "Vários
// valores"; a touched field writes the same draft to every session, and a touched field left
// empty removes that tag from all of them.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

#include "library/DatabaseEntry.h"

namespace zavora::InspectorRules {

// The edit marks: the fields' raw names, "notes", "date", "laps".
inline const QString notesMark = QStringLiteral("notes");
inline const QString dateMark = QStringLiteral("date");
inline const QString lapsMark = QStringLiteral("laps");

struct Drafts {
    QMap<DatabaseField, QString> fields;
    QString notes;
    bool operator==(const Drafts&) const = default;
};
Drafts initialDrafts(const QList<DatabaseEntry>& entries);
// More than one distinct value of the field among the entries.
bool isMixed(const QList<DatabaseEntry>& entries, DatabaseField field);
QString label(DatabaseField field);
QString placeholder(DatabaseField field, bool mixed, bool edited);

// "02/03/2024 · 09:12" for one session; "3 sessões" for several.
QString title(const QList<DatabaseEntry>& entries);
// The remove button's help: "(para baixar de novo)" only when every session came from a logger
// (an imported session is not downloaded again).
QString removeHelp(const QList<DatabaseEntry>& entries);

struct InfoRow {
    QString label;
    QString value;
    bool operator==(const InfoRow&) const = default;
};
// "Dispositivo", "Arquivo", "Voltas", "Melhor volta", "Baixada em".
QList<InfoRow> summary(const DatabaseEntry& entry);

// The date draft one session starts with: its start as the library shows it, else `now`.
QDateTime initialDate(const QList<DatabaseEntry>& entries, const QDateTime& now);
// "No arquivo: " and the date and start of the session as downloaded.
QString fileDateLine(const DatabaseEntry& entry);
// The texts a date draft is stored as ("dd/MM/yyyy", "HH:mm:ss"), in the computer's zone.
QString dayText(const QDateTime& at);
QString clockText(const QDateTime& at);

// Applies the touched fields (in their order) and, when touched, the notes to one session's
// tags: fields trimmed and removed when nothing is left; notes kept exactly as typed unless
// they are only blanks, which removes them.
void apply(SessionTags& tags, const Drafts& drafts, const QSet<QString>& edited);

}  // namespace zavora::InspectorRules
