// The root view's navigation state.
#include "ZavoraUI/shell/RootState.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"
#include "cloud/AdminMirror.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "cloud/AccountRecords.h"
#include "library/SessionDatabase.h"
#include "support/Settings.h"
#include "support/ZVLogger.h"

namespace zavora {

// Defined here because the unique_ptr members need the complete store and analysis types to delete
// them. Members go in reverse order, so the analysis is destroyed before the store whose database
// it was given.
AdminViewing::~AdminViewing() = default;

RootState::RootState(DownloadsStore& store, AnalysisState& analysis, Settings& settings,
                     QObject* parent)
    : ScreenState(parent), m_store(store), m_analysis(analysis), m_settings(settings) {
    // A new profile can grant or withdraw the admin role, which changes what tab() returns. The
    // signal is forwarded without comparing, so listeners also get it when the tab stayed the
    // same.
    if (CloudSync* cloud = m_store.cloud())
        connect(cloud, &CloudSync::profileChanged, this, &RootState::tabChanged);
    connect(&m_store, &DownloadsStore::devicesChanged, this, &RootState::deviceChanged);
    connect(&m_store, &DownloadsStore::sessionsChanged, this, &RootState::deviceChanged);
    connect(&m_store, &DownloadsStore::onlyValidLapsChanged, this, &RootState::deviceChanged);
}

RootState::~RootState() {
    // Closing the copy emits viewing signals, and no listener should be called back into a state
    // that is being destroyed.
    blockSignals(true);
    if (m_viewing) stopViewing();
}

// The forced tab wins, then the stored one, then the default for an unknown text. The admin check
// comes last, so it covers a forced tab too: forced admin without the role gives download.
MainTab RootState::chooseTab(std::optional<MainTab> forced, const QString& stored, bool admin) {
    const MainTab tab = forced.value_or(MainTabs::fromRaw(stored).value_or(MainTabs::defaultTab));
    if (tab == MainTab::admin && !admin) return MainTab::download;
    return tab;
}

bool RootState::isAdmin() const {
    const CloudSync* cloud = m_store.cloud();
    return cloud && cloud->profile() && cloud->profile()->isAdmin();
}

// Computed at each call. A stored admin choice is not overwritten while the profile is absent, so
// it takes effect once an admin profile arrives.
MainTab RootState::tab() const {
    return chooseTab(
        m_forcedTab,
        m_settings.text(MainTabs::storageKey, MainTabs::rawValue(MainTabs::defaultTab)), isAdmin());
}

// Compares the resolved tabs, not the forced values: forcing the tab already shown emits nothing.
void RootState::setForcedTab(std::optional<MainTab> tab) {
    const MainTab before = this->tab();
    m_forcedTab = tab;
    if (this->tab() != before) emit tabChanged();
}

void RootState::selectTab(MainTab tab) {
    const MainTab before = this->tab();
    m_forcedTab.reset();
    m_settings.setValue(MainTabs::storageKey, MainTabs::rawValue(tab));
    if (this->tab() != before) emit tabChanged();
}

double RootState::clampWidth(double width) {
    // NaN would pass through std::clamp unchanged, because its comparisons are all false.
    // Infinities give 290 too, while 500 gives 420 and 100 gives 220.
    if (!std::isfinite(width)) return defaultSidebarWidth;
    return std::clamp(width, minSidebarWidth, maxSidebarWidth);
}

bool RootState::sidebarVisible() const { return m_settings.flag(sidebarVisibleKey, true); }

void RootState::setSidebarVisible(bool visible) {
    if (visible == sidebarVisible()) return;
    m_settings.setValue(sidebarVisibleKey, visible);
    emit sidebarChanged();
}

double RootState::sidebarWidth() const {
    return clampWidth(m_settings.number(sidebarWidthKey, defaultSidebarWidth));
}

void RootState::setSidebarWidth(double width) {
    const double w = clampWidth(width);
    // Compares with the raw stored number. A missing one becomes -1, which no clamped width
    // equals, so the first call writes even the default; a stored 600 is replaced by 420.
    if (m_settings.number(sidebarWidthKey).value_or(-1) == w) return;
    m_settings.setValue(sidebarWidthKey, w);
    emit sidebarChanged();
}

std::optional<QString> RootState::deviceID(const std::optional<QString>& picked,
                                           const QList<DeviceEntry>& devices) {
    // The pick is kept even when its device is no longer in the list.
    if (picked) return picked;
    if (!devices.isEmpty()) return devices.first().id();
    return std::nullopt;
}

std::optional<QString> RootState::deviceID() const {
    return deviceID(m_pickedDeviceID, m_store.devices());
}

QList<SessionRow> RootState::deviceRows() const {
    const std::optional<QString> id = deviceID();
    QList<SessionRow> out;
    for (const SessionRow& row : m_store.visibleSessions()) {
        // With no device known there is no id, and every visible session passes.
        if (!id || row.deviceID == *id) out << row;
    }
    return out;
}

void RootState::pickDevice(const QString& id) {
    const bool changed = m_pickedDeviceID != id;
    // Set before the day filter is cleared, so listeners of dayFilterChanged already see the new
    // device.
    m_pickedDeviceID = id;
    setDayFilter(std::nullopt);
    if (changed) emit deviceChanged();
}

void RootState::setDayFilter(const std::optional<QString>& day) {
    if (day == m_dayFilter) return;
    m_dayFilter = day;
    emit dayFilterChanged();
}

DatabaseSection RootState::dbSection() const {
    if (m_forcedSection) return *m_forcedSection;
    return DatabaseSections::fromRaw(m_settings.text(DatabaseSections::storageKey))
        .value_or(DatabaseSection::sessions);
}

void RootState::setDbSection(DatabaseSection section) {
    m_forcedSection.reset();
    m_settings.setValue(DatabaseSections::storageKey, DatabaseSections::rawValue(section));
    // Emitted without comparing: showSessions relies on it to announce the fields it changed
    // itself.
    emit databaseChanged();
}

void RootState::setForcedSection(std::optional<DatabaseSection> section) {
    m_forcedSection = section;
    emit databaseChanged();
}

DatabaseGrouping RootState::dbGrouping() const {
    return Grouping::fromRaw(m_settings.text(QString::fromLatin1(Grouping::storageKey)))
        .value_or(DatabaseGrouping::driver);
}

void RootState::setDbGrouping(DatabaseGrouping grouping) {
    m_settings.setValue(QString::fromLatin1(Grouping::storageKey), Grouping::raw(grouping));
    // A group key has meaning only within its grouping.
    m_dbGroupKey.reset();
    emit databaseChanged();
}

void RootState::setDbGroupKey(const std::optional<QString>& key) {
    if (key == m_dbGroupKey) return;
    m_dbGroupKey = key;
    emit databaseChanged();
}

void RootState::setDbSearch(const QString& text) {
    if (text == m_dbSearch) return;
    m_dbSearch = text;
    emit databaseChanged();
}

void RootState::setDbSort(DatabaseSort sort) {
    if (sort == m_dbSort) return;
    m_dbSort = sort;
    emit databaseChanged();
}

void RootState::setDbSelection(const QSet<QString>& ids) {
    if (ids == m_dbSelection) return;
    m_dbSelection = ids;
    emit databaseChanged();
}

// Writes the fields directly instead of through their setters, so listeners get a single
// databaseChanged, from setDbSection at the end, once everything is in place.
void RootState::showSessions(DatabaseGrouping grouping, const QString& key) {
    m_settings.setValue(QString::fromLatin1(Grouping::storageKey), Grouping::raw(grouping));
    m_dbSearch.clear();
    m_dbGroupKey.reset();
    const QList<DatabaseGroup> groups =
        SessionDatabase::groups(m_store.databaseEntries(), grouping, DatabaseSort::newest);
    for (const DatabaseGroup& g : groups) {
        if (g.key.compare(key, Qt::CaseInsensitive) == 0) {
            // Keeps the group's own spelling: the key "ana" selects the group "Ana".
            m_dbGroupKey = g.key;
            break;
        }
    }
    setDbSection(DatabaseSection::sessions);
}

ConfigSection RootState::configSection() const {
    return ConfigSections::fromRaw(m_settings.text(ConfigSections::storageKey))
        .value_or(ConfigSection::appearance);
}

void RootState::setConfigSection(ConfigSection section) {
    // The section shown may be just the fallback. Picking it while nothing is stored still writes
    // it.
    if (section == configSection() && m_settings.contains(ConfigSections::storageKey)) return;
    m_settings.setValue(ConfigSections::storageKey, ConfigSections::rawValue(section));
    emit configSectionChanged();
}

void RootState::setAdminSection(AdminSection section) {
    if (section == m_adminSection) return;
    m_adminSection = section;
    emit adminSectionChanged();
}

void RootState::openAnalysis(const DatabaseEntry& entry) {
    // Not awaited: the tab switches while the load may still be running.
    QCoro::Task<> loading = m_analysis.load(entry, false);
    Q_UNUSED(loading);
    selectTab(MainTab::analise);
}

void RootState::openTrackMaps() {
    selectTab(MainTab::database);
    setDbSection(DatabaseSection::tracks);
}

bool RootState::startViewing(const QString& account, const QString& email, const QString& folder) {
    // The same account's copy was just refreshed in its folder: it is let go, its folder stays.
    endViewing(!(m_viewing && m_viewing->account == account));
    // Checked after the previous copy was closed, so a refused id still ends the earlier viewing.
    if (!CloudId::valid(account)) {
        Log::ui().error(QStringLiteral("cópia de outra conta recusada: identificador inválido"));
        return false;
    }
    auto viewing = std::make_unique<AdminViewing>();
    viewing->account = account;
    viewing->email = email;
    viewing->folder = folder;
    viewing->store = std::make_unique<DownloadsStore>(
        SessionStorage(folder), DownloadsStore::Clients{}, DownloadsStore::Options{}, nullptr);
    viewing->store->refreshOnOpen = false;
    viewing->analysis = std::make_unique<AnalysisState>(m_settings, m_store.clock(),
                                                        AnalysisLayout::Storage::memory);
    // The copy's analysis reads the copy's own records, not those of the main store.
    viewing->analysis->setDatabase(&viewing->store->database());
    // Announced before the pointer changes, so that the root view drops analysis panes built on
    // the main store and builds new ones on the copy.
    emit viewingAboutToChange();
    m_viewing = std::move(viewing);
    emit viewingChanged();
    selectTab(MainTab::analise);
    return true;
}

void RootState::stopViewing() { endViewing(true); }

// The order matters: views let go first, pending saves are cancelled, the store shuts down and is
// destroyed, and only then may the folder go. With no copy open it does nothing and emits nothing.
void RootState::endViewing(bool removeFolder) {
    if (!m_viewing) return;
    emit viewingAboutToChange();
    // From here viewing() returns null, although the copy still exists until the reset below.
    std::unique_ptr<AdminViewing> ending = std::move(m_viewing);
    // Copied because the folder removal needs it after the struct is gone.
    const QString account = ending->account;
    ending->analysis->cancelPendingSaves();
    ending->store->shutDown();
    ending.reset();  // the copy's store and its record database client are closed here
    const std::optional<QString> root = mirrorRoot ? mirrorRoot : AdminMirror::cacheRoot();
    // Without a root, or with an account that is not a valid id, nothing is removed.
    if (removeFolder && root && CloudId::valid(account)) AdminMirror::close(*root, account);
    emit viewingChanged();
}

}  // namespace zavora
