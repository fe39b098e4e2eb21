// The inspector's decisions (see InspectorRules.h). Date texts are written with a fixed
// Brazilian locale, never the process locale.
#include "ZavoraUI/database/InspectorRules.h"

#include <QLocale>
#include <algorithm>

#include "ZavoraUI/kit/Fmt.h"
#include "downloads/DownloadsStore.h"

namespace zavora::InspectorRules {

namespace {
// Built once, on first use, and then shared by every date text in this file.
const QLocale& ptBR() {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}
}  // namespace

// Collects the distinct values of each field in a set; exactly one left means all entries agree.
// "A" and "A" start the draft as "A", while "A" and "B" start it empty, as does an empty list of
// entries. An empty draft therefore does not say whether the field is mixed or simply blank;
// isMixed tells the two apart.
Drafts initialDrafts(const QList<DatabaseEntry>& entries) {
    Drafts d;
    for (DatabaseField f : allFields) {
        QSet<QString> values;
        for (const DatabaseEntry& e : entries) values.insert(e.value(f));
        d.fields.insert(f, values.size() == 1 ? *values.cbegin() : QString());
    }
    QSet<QString> notes;
    for (const DatabaseEntry& e : entries) notes.insert(e.notes());
    d.notes = notes.size() == 1 ? *notes.cbegin() : QString();
    return d;
}

// Stops at the second distinct value. A blank counts as a value, so one entry with "A" and one
// with nothing is mixed.
bool isMixed(const QList<DatabaseEntry>& entries, DatabaseField field) {
    QSet<QString> values;
    for (const DatabaseEntry& e : entries) {
        values.insert(e.value(field));
        if (values.size() > 1) return true;
    }
    return false;
}

QString label(DatabaseField field) { return fieldTitle(field); }

// Once the field is edited the mixed text gives way to the label, because saving then writes the
// draft to the whole selection and the differing values no longer stand.
QString placeholder(DatabaseField field, bool mixed, bool edited) {
    if (mixed && !edited) return QStringLiteral("Vários valores");
    return label(field);
}

QString title(const QList<DatabaseEntry>& entries) {
    if (entries.size() == 1) {
        const DashSession& s = entries.first().session;
        return s.date + QStringLiteral(" · ") + s.startHHMM();
    }
    return QString::number(entries.size()) + QStringLiteral(" sessões");
}

QString removeHelp(const QList<DatabaseEntry>& entries) {
    const QString imported = DownloadsStore::importDevice().id();
    // A single imported entry in the selection is enough to drop the suffix.
    const bool downloadable = std::none_of(entries.cbegin(), entries.cend(), [&](const auto& e) {
        return e.deviceID == imported;
    });
    const QString again = downloadable ? QStringLiteral(" (para baixar de novo)") : QString();
    if (entries.size() == 1) return QStringLiteral("Excluir a sessão da Database") + again;
    return QStringLiteral("Excluir as ") + QString::number(entries.size()) +
           QStringLiteral(" sessões da Database") + again;
}

QList<InfoRow> summary(const DatabaseEntry& e) {
    const DashSession& s = e.session;
    QString best = Fmt::missing;
    // An absent, zero or negative best lap stays at the missing mark, and its lap number is then
    // left out too. 83456 ms is handed to Fmt::lap as 83.456 s.
    if (s.bestLapMs && double(*s.bestLapMs) / 1000.0 > 0) {
        best = Fmt::lap(double(*s.bestLapMs) / 1000.0);
        if (s.bestLapNumber)
            best += QStringLiteral(" (volta ") + QString::number(*s.bestLapNumber) + u')';
    }
    const QDateTime at = e.record.downloadedAt.toLocalTime();
    return {
        {QStringLiteral("Dispositivo"), e.deviceName},
        {QStringLiteral("Arquivo"),
         s.fileName + (e.fileExists ? QString() : QStringLiteral(" (não encontrado)"))},
        {QStringLiteral("Voltas"), s.laps >= 1 ? QString::number(s.laps) : Fmt::missing},
        {QStringLiteral("Melhor volta"), best},
        {QStringLiteral("Baixada em"),
         at.isValid() ? ptBR().toString(at, QStringLiteral("dd/MM/yyyy HH:mm")) : Fmt::missing},
    };
}

// Only a selection of exactly one entry looks at a session's start; several entries, or one whose
// start cannot be given, fall back to `now`.
QDateTime initialDate(const QList<DatabaseEntry>& entries, const QDateTime& now) {
    if (entries.size() == 1)
        if (const auto start = entries.first().session.startDate()) return *start;
    return now;
}

// Reads the session inside the record, not `e.session`, which title() and summary() use.
QString fileDateLine(const DatabaseEntry& e) {
    return QStringLiteral("No arquivo: ") + e.record.session.date + u' ' +
           e.record.session.startHHMM();
}

// Converts to local time before taking the date, since the day can differ: 01:30 UTC on the 17th
// is still the 16th in a zone three hours behind. clockText converts the same way, so the two
// texts describe one moment.
QString dayText(const QDateTime& at) {
    return ptBR().toString(at.toLocalTime().date(), QStringLiteral("dd/MM/yyyy"));
}

QString clockText(const QDateTime& at) {
    return ptBR().toString(at.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
}

// Looks fields up by raw name, so `edited` must hold those names. The date and laps marks have no
// branch here and leave the tags alone.
void apply(SessionTags& tags, const Drafts& drafts, const QSet<QString>& edited) {
    for (DatabaseField f : allFields)
        if (edited.contains(fieldRaw(f))) tags.set(f, drafts.fields.value(f));
    // The trimmed copy only decides whether anything was written; the stored text keeps its own
    // spaces and line breaks.
    if (edited.contains(notesMark)) {
        if (trimWhitespaceAndLines(drafts.notes).isEmpty())
            tags.notes.reset();
        else
            tags.notes = drafts.notes;
    }
}

}  // namespace zavora::InspectorRules
