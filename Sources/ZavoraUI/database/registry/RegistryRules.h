// What the registry screens decide, as plain functions over values: the search, the texts of
// the list (placeholder, count line, empty page), the table's columns and cell texts, the texts
// of a card, the editor's title and delete confirmation, and the category rows' texts and move
// rules. The widgets only draw what these give, so each rule has a table test.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "ZavoraUI/database/registry/RegistrySpec.h"
#include "ZavoraUI/kit/TableColumn.h"
#include "library/SessionDatabase.h"

namespace zavora::RegistryRules {

// ---- List page
// The record's search text: every field's value, in field order, joined by one space.
QString searchText(const RegistrySpec& spec, const RegistryItem& item);
// Whether a record passes a search: every word (split at spaces) occurs in its search text,
// ignoring letter case and accents. No word: everything passes.
bool passes(const RegistrySpec& spec, const RegistryItem& item, const QString& search);
QString searchPlaceholder(const RegistrySpec& spec);    // "Buscar pilotos…"
QString countLine(const RegistrySpec& spec, qsizetype shown);  // "1 piloto", "0 pilotos"
// "Nenhum piloto cadastrado", "Nenhuma pista cadastrada": the words agree with the noun.
QString emptyTitle(const RegistrySpec& spec);
// The page header in a narrow window: the add button keeps its title while the row fits, then
// shows its icon alone (the title in its tooltip), then the search box narrows, down to its
// placeholder; a word is never cut.
struct HeaderWidths {
    int title = 0;      // the page title
    int addFull = 0;    // the add button with its title
    int addIcon = 0;    // and with its icon alone
    int search = 200;   // the search box's own width
    int searchMin = 0;  // and the narrowest it may get (its placeholder)
    int spacing = 12;
};
struct HeaderForm {
    bool iconOnly = false;
    int search = 0;
    bool operator==(const HeaderForm&) const = default;
};
HeaderForm headerForm(int width, const HeaderWidths& w);

// ---- Table
QList<TableColumn> columns(const RegistrySpec& spec);
// "—" where a value is empty or no field has the id.
QString cellText(const RegistrySpec& spec, const RegistryItem& item, const QString& columnId,
                 const RegistryStats& stats);
QString bestLap(const std::optional<qint64>& ms);

// ---- Cards
struct CardFacts {
    RegistryStats stats;
    QString trackName;  // a track's name, a championship's track (declared or most used)
    int maps = 0;       // stored maps of that track
    int drivers = 0;    // championships: distinct drivers
    QList<ChampionshipCategory> categories;  // championships
};
struct CardText {
    QString name;
    QString subtitle;      // "Birigui - SP · 2 mapas", or "—"
    QString categoryLine;  // championships: "Sem categorias", the one name, "3 categorias"
    bool categoriesCounted = false;
    QString useLine;  // "1 sessão · 2 pilotos"
    QString best;     // lap text or "—"
    QString mapHint;  // under "Sem mapa"
};
CardText cardText(const RegistrySpec& spec, const RegistryItem& item, const CardFacts& facts);

// ---- Editor
QString editorTitle(const RegistrySpec& spec, bool isNew, const QString& draftName);
QString caption(const RegistryField& field);  // the title, " *" after the name's
// The confirmation of a delete, named by the name the record is stored under.
QString deleteTitle(const RegistrySpec& spec, const QString& savedName);
QString deleteMessage(int sessions);

// ---- Championship category rows
struct CategoryRow {
    QUuid id;
    std::optional<QString> old;  // the name in the library; "" for the sessions without one
    QString name;
    std::optional<ChampionshipCategory> stats;

    bool isNoCategory() const { return old && old->isEmpty(); }
    int sessions() const { return stats ? stats->sessions : 0; }
    bool operator==(const CategoryRow&) const = default;
};
QList<CategoryRow> categoryRows(const QList<ChampionshipCategory>& categories);
QString rowText(const CategoryRow& row);  // "Sem categoria", "Nova categoria" or the name
// "3 sessões · 1 piloto"; none when the row has no sessions to tell of.
std::optional<QString> rowStatsLine(const CategoryRow& row);
QString deleteHelp(const CategoryRow& row);
bool canMoveUp(const QList<CategoryRow>& rows, qsizetype at);
bool canMoveDown(const QList<CategoryRow>& rows, qsizetype at);
bool canDelete(const CategoryRow& row);
// Where an added row goes: before the no-category row, else at the end.
qsizetype insertionIndex(const QList<CategoryRow>& rows);
// The (old, new) pairs the save hands to the library: every row but the no-category row.
QList<zavora::CategoryRow> savePairs(const QList<CategoryRow>& rows);

}  // namespace zavora::RegistryRules
