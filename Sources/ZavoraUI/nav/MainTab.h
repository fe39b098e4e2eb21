// The main window's top-level areas: which tabs exist, their titles and icons, which one is not
// built yet ("em breve"), which the icon rail offers to everyone, the settings key under which the
// chosen tab is kept between runs and the default tab. Raw values are the stored texts; a stored
// text that is no raw value (comparison is exact, "Download" is not "download") is no tab.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zavora {

enum class MainTab { download, database, setup, analise, config, admin };

namespace MainTabs {

inline const QString storageKey = QStringLiteral("abaSelecionada");
inline constexpr MainTab defaultTab = MainTab::download;

const QList<MainTab>& all();
// Every tab but the ones not built yet and the administrator's: download, database, analise,
// config.
const QList<MainTab>& visible();

QString rawValue(MainTab tab);
std::optional<MainTab> fromRaw(const QString& raw);
QString title(MainTab tab);
// The design's symbol name (an icon of the bundled set).
QString systemImage(MainTab tab);
bool emBreve(MainTab tab);

}  // namespace MainTabs

}  // namespace zavora
