// The registry screens' rules (see RegistryRules.h).
#include "ZavoraUI/database/registry/RegistryRules.h"

#include <algorithm>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/kit/Fmt.h"

namespace zavora::RegistryRules {

// Works out the strings, columns and yes/no answers the registry screens show, from its arguments
// alone and with no state kept between calls. What differs between kinds comes mostly from the
// spec: its fields are walked in order for the search text and the columns, and a column's id is
// what leads a cell back to its field. Card texts are put together from the cell, lap and counting
// helpers. Category rows make a round trip: the library's categories become editable rows that
// remember their stored name, the move, delete and insertion rules treat the no-category row
// apart, and the remaining rows go back as pairs of old and new names.
QString searchText(const RegistrySpec& spec, const RegistryItem& item) {
    QStringList parts;
    parts.reserve(spec.fields.size());
    for (const RegistryField& f : spec.fields) parts.append(f.get(item));
    // The space keeps one value from running into the next: number "27" and category "Light" give
    // "27 Light", so a search for "27l" finds nothing there.
    return parts.join(u' ');
}

bool passes(const RegistrySpec& spec, const RegistryItem& item, const QString& search) {
    const QStringList words = DatabaseBrowser::words(search);
    if (words.isEmpty()) return true;
    // The words are matched against all the fields at once, so they may come from different ones:
    // "27 rafael" passes for a driver named Rafael with number 27.
    return DatabaseBrowser::matches(DatabaseBrowser::fold(searchText(spec, item)), words);
}

QString searchPlaceholder(const RegistrySpec& spec) {
    return QStringLiteral("Buscar ") + spec.title.toLower() + QStringLiteral("…");
}

QString countLine(const RegistrySpec& spec, qsizetype shown) {
    // The lower-cased title serves as the plural, so a spec's title has to be the plural of its
    // singular noun.
    return QString::number(shown) + u' ' + (shown == 1 ? spec.singular : spec.title.toLower());
}

// Tries the widest form first and gives up one thing at a time. With title 100, spacing 12, search
// 200, searchMin 120 and a button of 150 or 40 as an icon, the fixed part is 124: from 474 up
// everything fits, from 364 to 473 the button is an icon, and at 340 the search box shrinks to
// 176.
HeaderForm headerForm(int width, const HeaderWidths& w) {
    const int fixed = w.title + 2 * w.spacing;
    if (fixed + w.search + w.addFull <= width) return {false, w.search};
    if (fixed + w.search + w.addIcon <= width) return {true, w.search};
    // The minimum wins over the width: in the example above a width of 280 would leave 116, the
    // box stays at 120 and the row is then wider than the page.
    return {true, std::max(w.searchMin, width - fixed - w.addIcon)};
}

QString emptyTitle(const RegistrySpec& spec) {
    if (spec.feminine)
        return QStringLiteral("Nenhuma ") + spec.singular + QStringLiteral(" cadastrada");
    return QStringLiteral("Nenhum ") + spec.singular + QStringLiteral(" cadastrado");
}

QList<TableColumn> columns(const RegistrySpec& spec) {
    // A narrow table (a small window, the editor open) keeps the name and a whole best lap
    // ("01:01:984", as the sessions table keeps it); the record's own fields give way first,
    // the last one first, then the session count.
    QList<TableColumn> out{{QStringLiteral("name"), QStringLiteral("Nome"), 160, 80, true, true}};
    // The highest rank gives way first. For drivers the number gets 2, the category 3 and the
    // weight 4, so the weight goes first and the session count, with rank 1, after them all.
    int rank = 2;
    // The name column is added by hand above, so the name field must have no list width, or the
    // table would get two columns with the id "name".
    for (const RegistryField& f : spec.fields)
        if (f.listWidth) out.append({f.id, f.title, *f.listWidth, 44, false, true, 0, rank++});
    out.append({QStringLiteral("sessions"), QStringLiteral("Sessões"), 70, 44, false, true, 0, 1});
    out.append({QStringLiteral("best"), QStringLiteral("Melhor volta"), 96, 44, false, true, 92});
    return out;
}

QString bestLap(const std::optional<qint64>& ms) {
    // The cast comes before the division because dividing whole numbers would drop the
    // milliseconds: 61984 becomes 61.984 seconds, not 61.
    return ms ? Fmt::lap(double(*ms) / 1000.0) : Fmt::missing;
}

QString cellText(const RegistrySpec& spec, const RegistryItem& item, const QString& columnId,
                 const RegistryStats& stats) {
    // These three ids are answered before the spec is asked, so a field that took the id
    // "sessions" or "best" would never have its value shown.
    if (columnId == u"name") return RegistryItems::name(item);
    if (columnId == u"sessions") return QString::number(stats.sessions);
    if (columnId == u"best") return bestLap(stats.bestLapMs);
    const RegistryField* f = spec.field(columnId);
    if (!f) return Fmt::missing;
    const QString v = f->get(item);
    return v.isEmpty() ? Fmt::missing : v;
}

namespace {

// Only exactly 1 takes the singular; 0 takes the plural, as in "0 sessões".
QString counted(qsizetype n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
}

}  // namespace

CardText cardText(const RegistrySpec& spec, const RegistryItem& item, const CardFacts& facts) {
    CardText t;
    t.name = RegistryItems::name(item);
    QString place = cellText(spec, item, QStringLiteral("city"), facts.stats);
    // The missing mark goes back to an empty text so that it is dropped below; otherwise a track
    // with no city and two maps would read "— · 2 mapas".
    if (place == Fmt::missing) place.clear();
    const bool championship = spec.kind == RegistryKind::championships;
    QStringList parts;
    if (championship) {
        parts = {facts.trackName, place};
    } else {
        parts = {place};
        if (facts.maps > 0) parts.append(counted(facts.maps, "mapa", "mapas"));
    }
    // A null QString equals an empty one, so this removes every empty part, and no separator is
    // left without a text beside it.
    parts.removeAll(QString());
    t.subtitle = parts.isEmpty() ? Fmt::missing : parts.join(QStringLiteral(" · "));
    if (championship) {
        QStringList named;
        for (const ChampionshipCategory& c : facts.categories)
            if (!c.name.isEmpty()) named.append(c.name);
        // True as soon as one category has a name, even when the line shows that single name and
        // no number.
        t.categoriesCounted = !named.isEmpty();
        t.categoryLine = named.isEmpty()      ? QStringLiteral("Sem categorias")
                         : named.size() == 1 ? named.first()
                                              : counted(named.size(), "categoria", "categorias");
    }
    t.useLine = counted(facts.stats.sessions, "sessão", "sessões");
    if (championship) t.useLine += QStringLiteral(" · ") + counted(facts.drivers, "piloto", "pilotos");
    t.best = bestLap(facts.stats.bestLapMs);
    if (!championship)
        t.mapHint = QStringLiteral("Abra a pista para criar a partir de uma sessão");
    else if (!facts.trackName.isEmpty())
        t.mapHint = QStringLiteral("Crie o mapa em Pistas → ") + facts.trackName;
    else
        t.mapHint = QStringLiteral("Defina a pista do campeonato");
    return t;
}

QString editorTitle(const RegistrySpec& spec, bool isNew, const QString& draftName) {
    // An existing record's title follows the draft, so it changes with the name being edited; a
    // new one keeps its fixed title whatever is typed.
    return isNew ? spec.newTitle : draftName;
}

QString caption(const RegistryField& field) {
    return field.id == u"name" ? field.title + QStringLiteral(" *") : field.title;
}

QString deleteTitle(const RegistrySpec& spec, const QString& savedName) {
    return QStringLiteral("Excluir ") + spec.singular + QStringLiteral(" \"") + savedName +
           QStringLiteral("\"?");
}

QString deleteMessage(int sessions) {
    if (sessions < 1) return QStringLiteral("Nenhuma sessão usa esse cadastro.");
    return QStringLiteral("As ") + QString::number(sessions) +
           QStringLiteral(" sessões continuam com esse nome nas etiquetas.");
}

QList<CategoryRow> categoryRows(const QList<ChampionshipCategory>& categories) {
    QList<CategoryRow> out;
    // The stored name is copied twice: one copy stays as `old` while the other is edited, so a
    // rename from "Light" to "Pro" can be saved as that pair. The ids are new on each call, so
    // rows built twice from the same categories do not compare equal.
    for (const ChampionshipCategory& c : categories)
        out.append({QUuid::createUuid(), c.name, c.name, c});
    return out;
}

QString rowText(const CategoryRow& row) {
    // This test must come first: the no-category row has an empty name too and would otherwise
    // read "Nova categoria".
    if (row.isNoCategory()) return QStringLiteral("Sem categoria");
    if (row.name.isEmpty()) return QStringLiteral("Nova categoria");
    return row.name;
}

std::optional<QString> rowStatsLine(const CategoryRow& row) {
    if (!row.stats || row.stats->sessions <= 0) return std::nullopt;
    return counted(row.stats->sessions, "sessão", "sessões") + QStringLiteral(" · ") +
           counted(row.stats->drivers, "piloto", "pilotos");
}

QString deleteHelp(const CategoryRow& row) {
    // Gives the reason behind the session test in canDelete, so the two conditions have to change
    // together.
    return row.sessions() == 0 ? QStringLiteral("Excluir categoria")
                               : QStringLiteral("Há sessões nesta categoria");
}

// Looks only at the moving row, unlike canMoveDown: with the no-category row kept last, it is
// never the one above.
bool canMoveUp(const QList<CategoryRow>& rows, qsizetype at) {
    return at > 0 && at < rows.size() && !rows.at(at).isNoCategory();
}

bool canMoveDown(const QList<CategoryRow>& rows, qsizetype at) {
    // The bounds are tested before either row is read. In the rows Light, Pro and no-category,
    // only Light can move down: Pro would pass the no-category row, which has to stay last.
    return at >= 0 && at + 1 < rows.size() && !rows.at(at).isNoCategory() &&
           !rows.at(at + 1).isNoCategory();
}

// An added row has no stats and so counts zero sessions, which lets it be deleted at once.
bool canDelete(const CategoryRow& row) { return !row.isNoCategory() && row.sessions() == 0; }

qsizetype insertionIndex(const QList<CategoryRow>& rows) {
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).isNoCategory()) return i;
    return rows.size();
}

QList<zavora::CategoryRow> savePairs(const QList<CategoryRow>& rows) {
    // The qualified name is the library's type, not the row type of the same name in this
    // namespace. An added row passes on its absent `old`, and a row with an empty name is not
    // filtered out.
    QList<zavora::CategoryRow> out;
    for (const CategoryRow& r : rows)
        if (!r.isNoCategory()) out.append({r.old, r.name});
    return out;
}

}  // namespace zavora::RegistryRules
