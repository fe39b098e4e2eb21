// The sections of the Database tab's sidebar: the stored sessions and the registries of drivers,
// tracks and championships, and the math channels. The raw values are the texts kept in the
// settings under "databaseSecao"; the titles and icons are the sidebar's rows.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zavora {

enum class DatabaseSection { sessions, drivers, tracks, championships, mathChannels };

namespace DatabaseSections {
inline const QString storageKey = QStringLiteral("databaseSecao");
const QList<DatabaseSection>& all();
QString rawValue(DatabaseSection s);
std::optional<DatabaseSection> fromRaw(const QString& raw);
QString title(DatabaseSection s);
QString systemImage(DatabaseSection s);
}  // namespace DatabaseSections

}  // namespace zavora
