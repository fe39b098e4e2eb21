// The decisions of the sessions screen, its table, its statistics and the tab's sidebar, as free
// functions of the library's records: which groups and sessions are shown, how a championship's
// sessions fall into its categories, which marked sessions an action reaches, the texts of the
// title row, the removal confirmation and the tiles, the cell texts of the table's columns, the
// marks after a click, the row menu, the sidebar's rows, and what "show in the file manager"
// opens. Widgets only draw what these decide; tests check them as tables of cases.
//
// Actions reach only the marked sessions that are shown: a session the search or the chosen
// group hides keeps its mark (the marks survive a change of group or search) but is neither
// exported, nor removed, nor edited, and the title row says how many such marks there are.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "ZavoraUI/database/DatabaseSection.h"
#include "ZavoraUI/kit/TableColumn.h"
#include "library/DatabaseEntry.h"
#include "library/RegistryRecord.h"

namespace zavora {

namespace DatabaseRules {

// The groups of `groups` whose key is exactly `key`; all of them without a key.
QList<DatabaseGroup> narrowed(const QList<DatabaseGroup>& groups,
                              const std::optional<QString>& key);
// The sessions of the groups, group after group.
QList<DatabaseEntry> shown(const QList<DatabaseGroup>& groups);
// A chosen championship's sessions by category, in the order the championship lists its
// categories (compared lower-cased), unlisted ones and "Sem categoria" after them in the
// library's order. None unless the grouping is by championship, a championship is chosen and
// one of its sessions has a category.
std::optional<QList<DatabaseGroup>> categoryGroups(const QList<DatabaseEntry>& shown,
                                                   DatabaseGrouping grouping,
                                                   const std::optional<QString>& groupKey,
                                                   const QList<ChampionshipRecord>& championships,
                                                   DatabaseSort sort);

// The marked sessions that are shown, in the order shown: what export, removal and the
// inspector act on.
QList<DatabaseEntry> actedOn(const QList<DatabaseEntry>& shown, const QSet<QString>& marked);
QSet<QString> ids(const QList<DatabaseEntry>& entries);
// How many marks name a session of the library that is not shown; a mark of a session that left
// the library (deleted on another computer) hides nothing.
int hiddenMarks(const QList<DatabaseEntry>& shown, const QSet<QString>& marked,
                const QList<DatabaseEntry>& library);
// "1 sessão marcada está oculta", "3 sessões marcadas estão ocultas"; empty for 0.
QString hiddenMarksText(int hidden);

// The title row: the chosen group's title, or "Todas as sessões".
QString title(DatabaseGrouping grouping, const std::optional<QString>& groupKey,
              const QList<DatabaseEntry>& entries);
// The inspector's width beside the table on a screen `screenWidth` wide: its full 300 px, or
// 270 on a screen narrower than 700 px (a 1000 px window with the default sidebar), where those
// 30 px keep the table's date and track whole without a sideways scroll bar.
int inspectorWidth(int screenWidth);
// "1 sessão", else the number and " sessões" (0 included).
QString countText(qsizetype n);
QString exportHelp(bool anyMarked);
QString importHelp();
QString removalTitle(qsizetype n);
// What the removal does for the sessions asked for, by entry id: one downloaded from a device
// can be downloaded again from it; one that came from a file comes back only by importing the
// file again.
QString removalMessage(const QSet<QString>& ids);
// Why a removal cannot be done now; empty when it can.
QString removalBlocked(bool downloading);

struct StatTileText {
    QString title;
    QString value;
    QString detail;
    bool accent = false;  // the value in the accent colour (only when it holds a value)
    bool operator==(const StatTileText&) const = default;
};
std::array<StatTileText, 4> statTiles(const DatabaseStats& stats);

}  // namespace DatabaseRules

// How the page header fits its width: every control with its label; the import and export
// buttons as icons only (their names stay their help and accessible names); or, when even that is
// too wide, the search and the order on a row of their own under the title. The search field and
// the order button never go below the width that shows their whole text.
namespace HeaderFit {
enum class Form { full, compact, wrapped };
struct Widths {
    int title = 0;
    int importFull = 0;
    int exportFull = 0;
    int iconOnly = 0;  // an import or export button without its label
    int search = 0;    // the search field's minimum
    int sort = 0;
    int spacing = 12;
};
Form form(int available, const Widths& widths);
}  // namespace HeaderFit

// The columns of the session table, in their order on screen.
enum class DBColumn { date, file, driver, championship, track, kart, best, laps, device };

namespace DBColumns {
inline const QString widthsKey = QStringLiteral("colunasDatabase");
inline const QString hiddenKey = QStringLiteral("colunasDatabaseOcultas");
constexpr double leadingWidth = 34;
// The warning of a missing file before the date: the icon and its gap.
constexpr int warningWidth = 13 + 4;
// The date column's width: the widest date and time with the warning before them.
int dateWidth();
const QList<DBColumn>& all();
TableColumn column(DBColumn c);
QList<TableColumn> tableColumns();
// The cell text: "—" alone for a missing value (file and device names are shown even empty).
QString text(DBColumn c, const DatabaseEntry& entry);
// The columns drawn in the monospaced figures' font (the lap time and count; the date would not
// fit its column in it).
bool isFigure(DBColumn c);
}  // namespace DBColumns

namespace TableRules {

struct Section {
    QString id;                          // "todas", or "g:" and the group's key
    std::optional<DatabaseGroup> group;  // none: a section without a header
    QList<DatabaseEntry> entries;
};
QList<Section> sections(const QList<DatabaseEntry>& entries,
                        const std::optional<QList<DatabaseGroup>>& groups);

// The check box of a row: that one id added or taken away.
QSet<QString> toggled(const QSet<QString>& marked, const QString& id);
// A click elsewhere on a row: only that row marked, or nothing when it was the only mark.
QSet<QString> clicked(const QSet<QString>& marked, const QString& id);
// The mark-all box over `entries`: unchecked with none of them marked, checked with all.
Qt::CheckState markAllState(const QList<DatabaseEntry>& entries, const QSet<QString>& marked);
// Clicking it: every shown session marked, or nothing when all of them already were.
QSet<QString> markAll(const QList<DatabaseEntry>& entries, const QSet<QString>& marked);

struct RowMenu {
    bool open = false;  // "Abrir na Análise" offered
    QString exportLabel;
    QString removeLabel;
    QSet<QString> targets;  // what export and removal act on
    bool operator==(const RowMenu&) const = default;
};
// The menu of `row`: on a marked row it acts on every marked session shown, on an unmarked one
// on that row alone.
RowMenu rowMenu(const DatabaseEntry& row, const QList<DatabaseEntry>& shown,
                const QSet<QString>& marked, bool canOpenAnalysis);

}  // namespace TableRules

namespace SidebarRules {

struct GroupRow {
    QString title;
    int count = 0;
    std::optional<qint64> bestLapMs;
    bool selected = false;
    bool muted = false;          // the group of sessions without a value
    std::optional<QString> key;  // none: "Todas as sessões"
    bool operator==(const GroupRow&) const = default;
};
// "Todas as sessões" then one row per group (`groups`, as SessionDatabase::groups gives them
// newest first); every session is in one group, so the first row's figures are the groups'.
QList<GroupRow> rows(const QList<DatabaseGroup>& groups, const std::optional<QString>& groupKey);
// The same, grouping the entries.
QList<GroupRow> rows(const QList<DatabaseEntry>& entries, DatabaseGrouping grouping,
                     const std::optional<QString>& groupKey);
// "Melhor " and the lap time; empty without a positive best lap.
QString bestLine(const std::optional<qint64>& bestLapMs);
// The count beside a section (none for the math channels).
std::optional<int> sectionCount(DatabaseSection s, int sessions, int drivers, int tracks,
                                int championships);

}  // namespace SidebarRules

// What showing a session's files opens: the files that exist (both when both do), else the
// folder that holds the compressed file when it exists as a folder inside the library, else
// nothing. A session file is never opened itself.
struct RevealPlan {
    QStringList files;
    std::optional<QString> folder;
    bool operator==(const RevealPlan&) const = default;
};
RevealPlan revealPlan(const DatabaseEntry& entry);

}  // namespace zavora
