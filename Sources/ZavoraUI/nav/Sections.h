// The sections the root view remembers per tab: the settings page's (`ConfigSection`, key
// "configSecao"), the Database tab's (`DatabaseSection`, key "databaseSecao") and the
// administrator console's (`AdminSection`, not stored). Raw values are the stored texts; a stored
// text that is no raw value falls back to the first section.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zavora {

enum class ConfigSection { appearance, account, download, files, about };
enum class DatabaseSection { sessions, drivers, tracks, championships, mathChannels };
enum class AdminSection { users, config, audit, invites };

namespace ConfigSections {
inline const QString storageKey = QStringLiteral("configSecao");
const QList<ConfigSection>& all();
QString rawValue(ConfigSection s);
std::optional<ConfigSection> fromRaw(const QString& raw);
QString title(ConfigSection s);
QString systemImage(ConfigSection s);
}  // namespace ConfigSections

namespace DatabaseSections {
inline const QString storageKey = QStringLiteral("databaseSecao");
const QList<DatabaseSection>& all();
QString rawValue(DatabaseSection s);
std::optional<DatabaseSection> fromRaw(const QString& raw);
}  // namespace DatabaseSections

}  // namespace zavora
