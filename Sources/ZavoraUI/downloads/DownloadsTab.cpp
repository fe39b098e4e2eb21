// The Downloads tab's wiring (see DownloadsTab.h).
#include "ZavoraUI/downloads/DownloadsTab.h"

#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Builds the sidebar and the detail over one store and routes each choice through the pick: a
// sidebar signal calls `m_pick`, the pick changes, and `refresh` reads pick and store again and
// pushes the result into both widgets. Store signals enter at `refresh` too, so neither widget has
// to be told what the other did. This constructor passes an empty `Pick`, which makes the other
// one fill in callbacks over `m_ownDevice` and `m_ownDay`.
DownloadsTab::DownloadsTab(DownloadsStore& store, Settings& settings, QWidget* parent)
    : DownloadsTab(store, settings, Pick{}, parent) {}

DownloadsTab::DownloadsTab(DownloadsStore& store, Settings& settings, Pick pick, QWidget* parent)
    : QObject(parent), m_store(store), m_pick(std::move(pick)) {
    // `device` alone decides whether the host supplies the pick, so a host that sets it must fill
    // in the other three as well: calling an empty std::function throws.
    if (!m_pick.device) {
        m_pick.device = [this] { return m_ownDevice; };
        m_pick.day = [this] { return m_ownDay; };
        m_pick.pickDevice = [this](const QString& id) {
            m_ownDevice = id;
            // Reset before `refresh`, so the new device's rows are not narrowed to the day chosen
            // for the old one.
            m_ownDay.reset();
            refresh();
        };
        m_pick.setDay = [this](const std::optional<QString>& day) {
            m_ownDay = day;
            refresh();
        };
    }
    m_sidebar = new DeviceSidebar(store, parent);
    m_detail = new DownloadsView(store, settings, parent);
    connect(m_sidebar, &DeviceSidebar::deviceSelected, this,
            [this](const QString& id) { m_pick.pickDevice(id); });
    connect(m_sidebar, &DeviceSidebar::dayChosen, this,
            [this](const std::optional<QString>& day) { m_pick.setDay(day); });
    for (auto signal : {&DownloadsStore::devicesChanged, &DownloadsStore::sessionsChanged,
                        &DownloadsStore::onlyNewChanged, &DownloadsStore::onlyValidLapsChanged})
        connect(&store, signal, this, &DownloadsTab::refresh);
    refresh();
}

std::optional<QString> DownloadsTab::shownDevice(const std::optional<QString>& picked,
                                                 const QList<DeviceEntry>& devices) {
    // Returned even when no entry of `devices` has this id; `deviceRows` then keeps just the rows
    // that carry it, possibly none.
    if (picked) return picked;
    if (!devices.isEmpty()) return devices.first().id();
    return std::nullopt;
}

QList<SessionRow> DownloadsTab::deviceRows(const std::optional<QString>& device,
                                           const QList<SessionRow>& visible) {
    if (!device) return visible;
    QList<SessionRow> out;
    for (const SessionRow& r : visible)
        if (r.deviceID == *device) out.append(r);
    return out;
}

void DownloadsTab::refresh() {
    // The QPointers turn null once a widget is destroyed, so a store signal that arrives after
    // that does nothing.
    if (!m_sidebar || !m_detail) return;
    const std::optional<QString> device = shownDevice(m_pick.device(), m_store.devices());
    const std::optional<QString> day = m_pick.day();
    const QList<SessionRow> rows = deviceRows(device, m_store.visibleSessions());
    m_sidebar->setSelectedID(device);
    // Taken from the rows before the day filter, so the other days stay on offer while one is
    // chosen.
    m_sidebar->setDays(DaySummary::days(rows));
    m_sidebar->setDayFilter(day);
    m_detail->setRows(DaySummary::filter(rows, day));
}

}  // namespace zavora
