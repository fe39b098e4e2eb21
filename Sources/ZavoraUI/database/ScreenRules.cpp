// The sessions screen's decisions (see ScreenRules.h).
#include "ZavoraUI/database/ScreenRules.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace DatabaseRules {

// Works out from the library's records, the chosen group, the marks and the available widths what
// the sessions screen and its sidebar show, as plain values. Groups are narrowed by key and
// flattened into the shown sessions; a championship's sessions can be grouped again by category,
// and sections() turns groups into parts of the table. The shown sessions and the marks together
// decide what the row menu, the mark-all box and the actions reach. Marks come in as a set and a
// new set goes back, so the caller holds the state. Sessions are matched by DatabaseEntry::id().
QList<DatabaseGroup> narrowed(const QList<DatabaseGroup>& groups,
                              const std::optional<QString>& key) {
    // No key means no narrowing. An empty key is still a key: it picks the group whose key is
    // empty.
    if (!key) return groups;
    QList<DatabaseGroup> out;
    for (const DatabaseGroup& g : groups)
        if (g.key == *key) out.append(g);
    return out;
}

QList<DatabaseEntry> shown(const QList<DatabaseGroup>& groups) {
    QList<DatabaseEntry> out;
    // The total is counted first so that the appends below fill one allocation.
    qsizetype n = 0;
    for (const DatabaseGroup& g : groups) n += g.entries.size();
    out.reserve(n);
    for (const DatabaseGroup& g : groups) out.append(g.entries);
    return out;
}

std::optional<QList<DatabaseGroup>> categoryGroups(const QList<DatabaseEntry>& shown,
                                                   DatabaseGrouping grouping,
                                                   const std::optional<QString>& groupKey,
                                                   const QList<ChampionshipRecord>& championships,
                                                   DatabaseSort sort) {
    // An empty key is the group of sessions without a championship, which has no category list to
    // order by.
    if (grouping != DatabaseGrouping::championship || !groupKey || groupKey->isEmpty())
        return std::nullopt;
    const bool anyCategory = std::any_of(shown.cbegin(), shown.cend(), [](const DatabaseEntry& e) {
        return !Grouping::key(DatabaseGrouping::kart, e).isEmpty();
    });
    // Without this, sessions that all lack a category would come out as a single "no category"
    // group instead of a plain list.
    if (!anyCategory) return std::nullopt;
    const QList<DatabaseGroup> groups = Browse::groups(shown, DatabaseGrouping::kart, sort);
    QStringList order;
    // Only the first record whose name matches, ignoring case, gives the order. When none matches,
    // `order` stays empty, each group ranks 0 and the order from Browse::groups stands.
    for (const ChampionshipRecord& c : championships) {
        if (c.name.compare(*groupKey, Qt::CaseInsensitive) != 0) continue;
        for (const QString& cat : c.categories()) order.append(cat.toLower());
        break;
    }
    QList<std::pair<qsizetype, qsizetype>> ranked;  // rank, position
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const qsizetype at = order.indexOf(groups[i].key.toLower());
        // A category that is not listed ranks just past the last listed one. With "mini", "junior"
        // listed and groups Junior, Cadete, Mini, the ranks are 1, 2, 0 and the result is Mini,
        // Junior, Cadete.
        ranked.append({at < 0 ? order.size() : at, i});
    }
    // The sort must be stable: unlisted categories share one rank, and so do names that differ
    // only in case, and these keep the order they had in `groups`.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<DatabaseGroup> out;
    for (const auto& r : ranked) out.append(groups[r.second]);
    return out;
}

QList<DatabaseEntry> actedOn(const QList<DatabaseEntry>& shown, const QSet<QString>& marked) {
    QList<DatabaseEntry> out;
    if (marked.isEmpty()) return out;
    // Walking the shown list rather than the set gives the result its order and drops the marks of
    // hidden sessions.
    for (const DatabaseEntry& e : shown)
        if (marked.contains(e.id())) out.append(e);
    return out;
}

QSet<QString> ids(const QList<DatabaseEntry>& entries) {
    QSet<QString> out;
    out.reserve(entries.size());
    for (const DatabaseEntry& e : entries) out.insert(e.id());
    return out;
}

int hiddenMarks(const QList<DatabaseEntry>& shown, const QSet<QString>& marked,
                const QList<DatabaseEntry>& library) {
    if (marked.isEmpty()) return 0;
    const QSet<QString> visible = ids(shown);
    int n = 0;
    // Counting over the library, not over the marks, leaves out marks whose session is gone. With
    // A, B and C marked, A shown and only A and B in the library, the result is 1.
    for (const DatabaseEntry& e : library)
        if (marked.contains(e.id()) && !visible.contains(e.id())) ++n;
    return n;
}

QString hiddenMarksText(int hidden) {
    if (hidden <= 0) return QString();
    if (hidden == 1) return QStringLiteral("1 sessão marcada está oculta");
    return QString::number(hidden) + QStringLiteral(" sessões marcadas estão ocultas");
}

// The limit itself gets the full width: 699 gives 270, 700 gives 300.
int inspectorWidth(int screenWidth) { return screenWidth < 700 ? 270 : 300; }

QString title(DatabaseGrouping grouping, const std::optional<QString>& groupKey,
              const QList<DatabaseEntry>& entries) {
    if (!groupKey) return QStringLiteral("Todas as sessões");
    return Grouping::title(grouping, *groupKey, entries);
}

QString countText(qsizetype n) {
    if (n == 1) return QStringLiteral("1 sessão");
    return QString::number(n) + QStringLiteral(" sessões");
}

QString exportHelp(bool anyMarked) {
    return anyMarked ? QStringLiteral("Copiar os arquivos das sessões marcadas para uma pasta")
                     : QStringLiteral("Marque as sessões que quer exportar");
}

QString importHelp() {
    return QStringLiteral(
        "Adicionar arquivos .xrk/.xrz (ex.: baixados no celular) sem passar pelo Download");
}

QString removalTitle(qsizetype n) {
    return QStringLiteral("Excluir ") + QString::number(n) +
           (n == 1 ? QStringLiteral(" sessão") : QStringLiteral(" sessões")) +
           QStringLiteral(" da Database?");
}

QString removalMessage(const QSet<QString>& ids) {
    // An imported session's id starts with the import device's id and '#'. The '#' closes the
    // device part, so a longer device id with the same beginning does not match.
    const QString imported = DownloadsStore::importDevice().id() + u'#';
    const qsizetype fromFiles = std::count_if(
        ids.cbegin(), ids.cend(), [&](const QString& id) { return id.startsWith(imported); });
    // An empty set also ends here, because this test comes before the comparison with the size.
    if (fromFiles == 0)
        return QStringLiteral(
            "Saem da Database e voltam a \u201CNova\u201D na página Download (dá para baixar de "
            "novo do dispositivo). As etiquetas são apagadas.");
    if (fromFiles == ids.size())
        return QStringLiteral(
            "Saem da Database. Vieram de arquivos importados, não de um dispositivo: para tê-las "
            "de volta, importe os arquivos de novo. As etiquetas são apagadas.");
    // Reached only by a mixed set, so the text has to explain both ways back.
    return QStringLiteral(
        "Saem da Database. As baixadas voltam a \u201CNova\u201D na página Download (dá para "
        "baixar de novo do dispositivo); as importadas de arquivos só voltam importando os "
        "arquivos de novo. As etiquetas são apagadas.");
}

QString removalBlocked(bool downloading) {
    if (!downloading) return QString();
    return QStringLiteral(
        "Um download está em andamento. Espere ele terminar para excluir sessões da Database.");
}

// The order of the array is the order of the tiles, since StatsRow::setStats hands them out by
// index.
std::array<StatTileText, 4> statTiles(const DatabaseStats& stats) {
    std::array<StatTileText, 4> t;
    t[0] = {QStringLiteral("Sessões"), QString::number(stats.sessions),
            QString::number(stats.laps) + QStringLiteral(" voltas"), false};
    QString bestValue = Fmt::missing;
    QString bestDetail;
    if (stats.best) {
        const DatabaseEntry& b = *stats.best;
        // Lap times are kept in milliseconds and Fmt::lap takes seconds: 60984 becomes 60.984.
        if (b.session.bestLapMs) bestValue = Fmt::lap(double(*b.session.bestLapMs) / 1000.0);
        QStringList parts;
        // Empty fields are skipped before the join, so a lone driver or track has no stray
        // separator.
        for (DatabaseField f : {DatabaseField::driver, DatabaseField::track}) {
            const QString v = b.value(f);
            if (!v.isEmpty()) parts.append(v);
        }
        bestDetail = parts.join(QStringLiteral(" · "));
        // With neither driver nor track known, the date still tells which session the lap came
        // from.
        if (bestDetail.isEmpty()) bestDetail = b.session.date;
    }
    // The accent is asked for even without a best lap; StatTile::paintEvent ignores it when the
    // value is the missing mark.
    t[1] = {QStringLiteral("Melhor volta"), bestValue, bestDetail, true};
    t[2] = {QStringLiteral("Pilotos"), QString::number(stats.drivers),
            stats.drivers == 0 ? QStringLiteral("defina nas etiquetas") : QString(), false};
    t[3] = {QStringLiteral("Pistas"), QString::number(stats.tracks), QString(), false};
    return t;
}

}  // namespace DatabaseRules

namespace HeaderFit {

Form form(int available, const Widths& w) {
    // Five controls stand in the row (title, search, order, import, export), hence four gaps. With
    // 200 + 180 + 100 and a spacing of 12, `fixed` is 528. Two labelled buttons of 110 then need
    // 748 for the full form, and two icons of 32 need 592 for the compact one; anything narrower
    // wraps.
    const int fixed = w.title + w.search + w.sort + 4 * w.spacing;
    if (fixed + w.importFull + w.exportFull <= available) return Form::full;
    if (fixed + 2 * w.iconOnly <= available) return Form::compact;
    return Form::wrapped;
}

}  // namespace HeaderFit

namespace DBColumns {

const QList<DBColumn>& all() {
    // tableColumns() follows this list, so a new DBColumn value has to be entered here as well as
    // in the switches below.
    static const QList<DBColumn> list{DBColumn::date,         DBColumn::file,  DBColumn::driver,
                                      DBColumn::championship, DBColumn::track, DBColumn::kart,
                                      DBColumn::best,         DBColumn::laps,  DBColumn::device};
    return list;
}

TableColumn column(DBColumn c) {
    // A narrow table (a small window, the inspector open) squeezes every column to a width that
    // still reads whole ("Marcos Lima", "01:00:984", "…Granja Viana"), then leaves columns out
    // from the least telling one (`dropRank`, highest first): device, file, laps, category,
    // championship, best lap, driver. The date and the track always stay.
    switch (c) {
        case DBColumn::date: {
            // Wide enough for the date, the time and the warning of a missing file beside them,
            // and never squeezed below that.
            static const int whole = dateWidth();
            // The measured width serves both as the normal and as the squeezed width. The drop
            // rank that ends the other columns' values is left out here and for the track, the two
            // that stay.
            return {QStringLiteral("date"), QStringLiteral("Data"), double(whole), 90, false, false,
                    double(whole)};
        }
        case DBColumn::file:
            return {QStringLiteral("file"), QStringLiteral("Arquivo"), 96, 44, false, true, 76, 6};
        case DBColumn::driver:
            return {QStringLiteral("driver"), QStringLiteral("Piloto"), 100, 44, false, true, 100, 1};
        case DBColumn::championship:
            return {QStringLiteral("championship"), QStringLiteral("Campeonato"), 130, 44, false,
                    true, 110, 3};
        case DBColumn::track:
            return {QStringLiteral("track"), QStringLiteral("Pista"), 140, 44, true, true, 110};
        case DBColumn::kart:
            return {QStringLiteral("kart"), QStringLiteral("Categoria"), 96, 44, false, true, 80, 4};
        case DBColumn::best:
            return {QStringLiteral("best"), QStringLiteral("Melhor volta"), 92, 44, false, true, 92,
                    2};
        case DBColumn::laps:
            return {QStringLiteral("laps"), QStringLiteral("Voltas"), 56, 44, false, true, 56, 5};
        case DBColumn::device:
            return {QStringLiteral("device"), QStringLiteral("Dispositivo"), 104, 44, false, true,
                    76, 7};
    }
    return {};
}

int dateWidth() {
    const QFontMetrics fm(Fonts::sans(Fonts::body));
    // The sample must keep the shape text() gives a date cell, two spaces between date and time
    // included; a longer format there needs a longer sample here.
    return ResizableHeader::textInset + warningWidth +
           fm.horizontalAdvance(QStringLiteral("00/00/0000  00:00")) +
           ResizableHeader::trailingSpace + 2;
}

QList<TableColumn> tableColumns() {
    QList<TableColumn> out;
    for (DBColumn c : all()) out.append(column(c));
    return out;
}

namespace {
QString orMissing(const QString& s) { return s.isEmpty() ? Fmt::missing : s; }
}  // namespace

QString text(DBColumn c, const DatabaseEntry& e) {
    switch (c) {
        case DBColumn::date: {
            // A session without a date shows the missing mark, as every other empty cell.
            if (e.session.date.trimmed().isEmpty()) return Fmt::missing;
            const QString time = e.session.startHHMM();
            // Without a start time the date stands alone, with no trailing spaces.
            return time.isEmpty() ? e.session.date : e.session.date + QStringLiteral("  ") + time;
        }
        case DBColumn::file:
            return e.session.fileName;
        case DBColumn::driver:
            return orMissing(e.value(DatabaseField::driver));
        case DBColumn::championship:
            return orMissing(e.value(DatabaseField::championship));
        case DBColumn::track:
            return orMissing(e.value(DatabaseField::track));
        case DBColumn::kart:
            return orMissing(e.value(DatabaseField::kart));
        case DBColumn::best:
            // A best lap of zero counts as none, so the cell shows the missing mark and not a time
            // of zero.
            if (e.session.bestLapMs && *e.session.bestLapMs > 0)
                return Fmt::lap(double(*e.session.bestLapMs) / 1000.0);
            return Fmt::missing;
        case DBColumn::laps:
            return e.session.laps >= 1 ? QString::number(e.session.laps) : Fmt::missing;
        case DBColumn::device:
            return e.deviceName;
    }
    return QString();
}

bool isFigure(DBColumn c) { return c == DBColumn::best || c == DBColumn::laps; }

}  // namespace DBColumns

namespace TableRules {

QList<Section> sections(const QList<DatabaseEntry>& entries,
                        const std::optional<QList<DatabaseGroup>>& groups) {
    // One section without a header holds the whole list, so the table can treat grouped and
    // ungrouped content alike.
    if (!groups) return {Section{QStringLiteral("todas"), std::nullopt, entries}};
    QList<Section> out;
    for (const DatabaseGroup& g : *groups) {
        DatabaseGroup header = g;
        // The header keeps the group's title and figures but not its sessions; those are in the
        // section's own `entries`, the one place to read the rows from.
        header.entries.clear();
        // The prefix keeps a group whose key is "todas" from sharing the id of the ungrouped
        // section.
        out.append(Section{QStringLiteral("g:") + g.key, header, g.entries});
    }
    return out;
}

QSet<QString> toggled(const QSet<QString>& marked, const QString& id) {
    QSet<QString> out = marked;
    // QSet::remove tells whether the id was there, so a failed removal is the case for adding it.
    if (!out.remove(id)) out.insert(id);
    return out;
}

QSet<QString> clicked(const QSet<QString>& marked, const QString& id) {
    // With A and B marked, a click on A leaves only A; a second click on A clears the marks.
    if (marked.size() == 1 && marked.contains(id)) return {};
    return {id};
}

Qt::CheckState markAllState(const QList<DatabaseEntry>& entries, const QSet<QString>& marked) {
    // Asked on every paint of the table's header: with nothing marked, no id need be made.
    if (marked.isEmpty()) return Qt::Unchecked;
    qsizetype n = 0;
    for (const DatabaseEntry& e : entries)
        if (marked.contains(e.id())) ++n;
    // This must come before the comparison below: for an empty list 0 equals the size, and the box
    // would show as checked.
    if (n == 0) return Qt::Unchecked;
    return n == entries.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QSet<QString> markAll(const QList<DatabaseEntry>& entries, const QSet<QString>& marked) {
    const QSet<QString> all = DatabaseRules::ids(entries);
    // True when each of these entries is marked, whatever else is. For entries A and B, the marks
    // A, B, C give an empty set and A, C give A, B; the mark on C goes in both cases.
    if (marked.contains(all)) return {};
    return all;
}

RowMenu rowMenu(const DatabaseEntry& row, const QList<DatabaseEntry>& shown,
                const QSet<QString>& marked, bool canOpenAnalysis) {
    RowMenu m;
    // Opening concerns the clicked row alone, however many are marked, and needs its file to
    // exist.
    m.open = canOpenAnalysis && row.fileExists;
    if (marked.contains(row.id())) {
        m.targets = DatabaseRules::ids(DatabaseRules::actedOn(shown, marked));
        // Puts the row in even if `shown` does not contain it, so the menu never ends up without a
        // target.
        m.targets.insert(row.id());
    } else {
        m.targets = {row.id()};
    }
    // The labels count the targets, not the marks: five marks with two of them hidden read as 3
    // sessions.
    const qsizetype n = m.targets.size();
    if (n < 2) {
        m.exportLabel = QStringLiteral("Exportar sessão…");
        m.removeLabel = QStringLiteral("Excluir sessão…");
    } else {
        m.exportLabel =
            QStringLiteral("Exportar ") + QString::number(n) + QStringLiteral(" sessões…");
        m.removeLabel =
            QStringLiteral("Excluir ") + QString::number(n) + QStringLiteral(" sessões…");
    }
    return m;
}

}  // namespace TableRules

namespace SidebarRules {

QList<GroupRow> rows(const QList<DatabaseGroup>& groups, const std::optional<QString>& groupKey) {
    QList<GroupRow> out;
    GroupRow all;
    // The first row is summed up from the groups. Groups of 3 sessions (best 61000), 2 (no best)
    // and 5 (best 60500) give a count of 10 and a best of 60500. Its `key` stays unset, which sets
    // it apart from the group with an empty key.
    all.title = QStringLiteral("Todas as sessões");
    for (const DatabaseGroup& g : groups) {
        all.count += g.count;
        if (g.bestLapMs && (!all.bestLapMs || *g.bestLapMs < *all.bestLapMs))
            all.bestLapMs = g.bestLapMs;
    }
    all.selected = !groupKey.has_value();
    out.append(all);
    for (const DatabaseGroup& g : groups) {
        GroupRow r;
        r.title = g.title;
        r.count = g.count;
        r.bestLapMs = g.bestLapMs;
        // If the chosen key is no longer among the groups, no row is selected, not even the first.
        r.selected = groupKey && *groupKey == g.key;
        r.muted = g.key.isEmpty();
        r.key = g.key;
        out.append(r);
    }
    return out;
}

QList<GroupRow> rows(const QList<DatabaseEntry>& entries, DatabaseGrouping grouping,
                     const std::optional<QString>& groupKey) {
    // The order is fixed to newest first here, so the sidebar does not depend on how the table is
    // sorted.
    return rows(Browse::groups(entries, grouping, DatabaseSort::newest), groupKey);
}

QString bestLine(const std::optional<qint64>& bestLapMs) {
    if (!bestLapMs || *bestLapMs <= 0) return QString();
    return QStringLiteral("Melhor ") + Fmt::lap(double(*bestLapMs) / 1000.0);
}

std::optional<int> sectionCount(DatabaseSection s, int sessions, int drivers, int tracks,
                                int championships) {
    switch (s) {
        case DatabaseSection::sessions:
            return sessions;
        case DatabaseSection::drivers:
            return drivers;
        case DatabaseSection::tracks:
            return tracks;
        case DatabaseSection::championships:
            return championships;
        case DatabaseSection::mathChannels:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace SidebarRules

RevealPlan revealPlan(const DatabaseEntry& entry) {
    RevealPlan plan;
    // The compressed file goes first and therefore leads `files` when both exist.
    QStringList candidates{entry.xrzURL()};
    if (const auto xrk = entry.xrkURL()) candidates.append(*xrk);
    for (const QString& c : candidates) {
        // Skips an unset path and a path already taken, so the same file is not listed twice.
        if (c.isEmpty() || plan.files.contains(c)) continue;
        if (QFileInfo(c).isFile()) plan.files.append(c);
    }
    // The folder is only a fallback: a plan holds files or a folder, not both.
    if (!plan.files.isEmpty()) return plan;
    const QString xrz = entry.xrzURL();
    if (xrz.isEmpty()) return plan;
    // The path is worked out from the text, so it is found although the file itself is gone; the
    // next line checks that the folder is on the disk.
    const QString folder = QFileInfo(xrz).absolutePath();
    if (QFileInfo(folder).isDir()) plan.folder = QDir::cleanPath(folder);
    return plan;
}

}  // namespace zavora
