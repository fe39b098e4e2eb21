// The navigation state of one main window over one downloads store: the chosen tab (a forced tab
// overrides the stored one until the user picks), the sidebar's visibility and width, the picked
// device and day of the Download tab, the Database tab's section, grouping, group, search, order
// and selection, the settings section, the administrator console's section, and the read-only
// copy of another account being viewed. What the user would expect to find again after a restart
// is kept in the settings under the keys "abaSelecionada", "sidebarVisivel", "larguraSidebar",
// "databaseSecao", "databaseAgrupamento" and "configSecao", written at every change; unknown
// stored texts fall back silently.
//
// The derived values (the tab shown, the device shown, its rows) are pure functions with table
// tests; screens read them here and never keep their own copy.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "ZavoraUI/nav/MainTab.h"
#include "ZavoraUI/nav/ScreenState.h"
#include "ZavoraUI/nav/Sections.h"
#include "downloads/DownloadRecords.h"
#include "library/DatabaseEntry.h"

namespace zavora {

class AnalysisState;
class DownloadsStore;
class Settings;

// A read-only copy of another account, opened by the administrator console.
struct AdminViewing {
    QString account;
    QString email;
    QString folder;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> analysis;
    ~AdminViewing();
};

class RootState : public ScreenState {
    Q_OBJECT
public:
    static inline const QString sidebarWidthKey = QStringLiteral("larguraSidebar");
    static inline const QString sidebarVisibleKey = QStringLiteral("sidebarVisivel");
    static inline const QString validLapsKey = QStringLiteral("somenteVoltasValidas");
    static constexpr double defaultSidebarWidth = 290;
    static constexpr double minSidebarWidth = 220;
    static constexpr double maxSidebarWidth = 420;

    RootState(DownloadsStore& store, AnalysisState& analysis, Settings& settings,
              QObject* parent = nullptr);
    ~RootState() override;

    DownloadsStore& store() const { return m_store; }
    AnalysisState& analysis() const { return m_analysis; }
    Settings& settings() const { return m_settings; }

    // ---- Tabs
    static MainTab chooseTab(std::optional<MainTab> forced, const QString& stored, bool admin);
    MainTab tab() const;
    bool isAdmin() const;
    std::optional<MainTab> forcedTab() const { return m_forcedTab; }
    void setForcedTab(std::optional<MainTab> tab);
    // The user picked a tab (the rail): the forced tab ends and the choice is stored.
    void selectTab(MainTab tab);

    // ---- Sidebar
    static double clampWidth(double width);
    bool sidebarVisible() const;
    void setSidebarVisible(bool visible);
    void toggleSidebar() { setSidebarVisible(!sidebarVisible()); }
    double sidebarWidth() const;
    void setSidebarWidth(double width);

    // ---- Download tab
    static std::optional<QString> deviceID(const std::optional<QString>& picked,
                                           const QList<DeviceEntry>& devices);
    std::optional<QString> deviceID() const;
    QList<SessionRow> deviceRows() const;
    const std::optional<QString>& pickedDeviceID() const override { return m_pickedDeviceID; }
    // Picks a device and clears the day filter.
    void pickDevice(const QString& id) override;
    const std::optional<QString>& dayFilter() const override { return m_dayFilter; }
    void setDayFilter(const std::optional<QString>& day) override;

    // ---- Database tab
    DatabaseSection dbSection() const override;
    void setDbSection(DatabaseSection section) override;  // clears the forced section
    std::optional<DatabaseSection> forcedSection() const { return m_forcedSection; }
    void setForcedSection(std::optional<DatabaseSection> section);
    DatabaseGrouping dbGrouping() const override;
    void setDbGrouping(DatabaseGrouping grouping) override;  // clears the group key
    const std::optional<QString>& dbGroupKey() const override { return m_dbGroupKey; }
    void setDbGroupKey(const std::optional<QString>& key) override;
    const QString& dbSearch() const override { return m_dbSearch; }
    void setDbSearch(const QString& text) override;
    DatabaseSort dbSort() const override { return m_dbSort; }
    void setDbSort(DatabaseSort sort) override;
    const QSet<QString>& dbSelection() const override { return m_dbSelection; }
    void setDbSelection(const QSet<QString>& ids) override;
    // The session browser grouped by `grouping` on the group whose key equals `key` ignoring
    // case (none when no group matches), with the search emptied.
    void showSessions(DatabaseGrouping grouping, const QString& key);

    // ---- Settings page and administrator console
    ConfigSection configSection() const override;
    void setConfigSection(ConfigSection section) override;
    AdminSection adminSection() const override { return m_adminSection; }
    void setAdminSection(AdminSection section) override;

    // ---- Cross-screen actions
    void openAnalysis(const DatabaseEntry& entry);
    void openTrackMaps();

    // ---- Another account's read-only copy
    AdminViewing* viewing() const { return m_viewing.get(); }
    // Closes any open copy (the folder of another account's copy is removed; the same account's
    // copy was just refreshed in place, so its folder stays), opens the copy in `folder` and shows
    // the analysis tab. Refused (nothing opens) for an account id that is not a UUID.
    bool startViewing(const QString& account, const QString& email, const QString& folder);
    // Closes the open copy: the views let go of it, its store is shut down and destroyed, and only
    // then is its folder removed.
    void stopViewing();
    // Where copies live; tests point it at a folder of their own.
    std::optional<QString> mirrorRoot;
    std::optional<QString> mirrorFolder() const override { return mirrorRoot; }

signals:
    void tabChanged();
    void sidebarChanged();
    // deviceChanged, dayFilterChanged, databaseChanged, configSectionChanged and
    // adminSectionChanged are ScreenState's.
    // Before the copy's store is destroyed: views built on it must let go now.
    void viewingAboutToChange();
    void viewingChanged();

private:
    void endViewing(bool removeFolder);

    DownloadsStore& m_store;
    AnalysisState& m_analysis;
    Settings& m_settings;
    std::optional<MainTab> m_forcedTab;
    std::optional<QString> m_pickedDeviceID;
    std::optional<QString> m_dayFilter;
    std::optional<DatabaseSection> m_forcedSection;
    std::optional<QString> m_dbGroupKey;
    QString m_dbSearch;
    DatabaseSort m_dbSort = DatabaseSort::newest;
    QSet<QString> m_dbSelection;
    AdminSection m_adminSection = AdminSection::users;
    std::unique_ptr<AdminViewing> m_viewing;
};

}  // namespace zavora
