// The three registries of the Database tab (drivers, tracks, championships) as data: one
// `RegistrySpec` per kind holds everything the generic list page and editor show differently
// (titles, the singular noun, the add button's title, the icon of the empty page, the settings
// key of the table's column widths, the editable fields in form order with their hints, the two
// lines of the empty page). A field (`RegistryField`) reads and writes one text of a record
// through its accessors; a field with a `listWidth` is also a column of the drivers' table.
//
// The record types are the library's (`DriverRecord`, `TrackRecord`, `ChampionshipRecord`); the
// screens hold any of them as a `RegistryItem`, so the page and the editor are one class each,
// not one per kind. A driver's optional dash name is edited as a plain text: empty means absent.
//
// Field ids mean more than their kind: "name", "sessions" and "best" are reserved column ids,
// "city" is the place a card shows (a track's city, a championship's location), and the editor
// treats the championship's "category" (category rows) and "track" (the track menu) apart.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

#include "library/DatabaseEntry.h"
#include "library/RegistryRecord.h"

namespace zavora {

enum class RegistryKind { drivers, tracks, championships };

using RegistryItem = std::variant<DriverRecord, TrackRecord, ChampionshipRecord>;

namespace RegistryItems {
RegistryKind kind(const RegistryItem& item);
QUuid id(const RegistryItem& item);
QString name(const RegistryItem& item);
// A new record of the kind (a fresh id, every text empty).
RegistryItem blank(RegistryKind kind);
}  // namespace RegistryItems

struct RegistryField {
    QString id;
    QString title;
    QString placeholder;  // may be empty: the form then shows the title
    bool multiline = false;
    std::optional<double> listWidth;  // present: a column of the table with this default width
    std::function<QString(const RegistryItem&)> get;
    std::function<void(RegistryItem&, const QString&)> set;
};

struct RegistrySpec {
    RegistryKind kind = RegistryKind::drivers;
    QString title;     // "Pilotos"
    QString singular;  // "piloto"
    bool feminine = false;  // the noun's gender, for the words that agree with it ("pista")
    QString newTitle;  // "Novo piloto"
    QString icon;      // symbol of the empty page
    QString widthsKey;
    QList<RegistryField> fields;
    QStringList emptyText;  // two lines

    static RegistrySpec drivers();
    static RegistrySpec tracks();
    static RegistrySpec championships();
    static RegistrySpec of(RegistryKind kind);

    const RegistryField* field(const QString& id) const;
    // The session tag that holds a record's name, and the grouping that shows its sessions.
    DatabaseField tagField() const;
    DatabaseGrouping grouping() const;
    // Drivers are listed in a table, tracks and championships as cards.
    bool asTable() const { return kind == RegistryKind::drivers; }
};

}  // namespace zavora
