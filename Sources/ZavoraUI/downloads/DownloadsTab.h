// The Downloads tab put together: the device sidebar and the downloads detail over one store,
// kept in step with the device and the day the user picks.
//
// The pick belongs to whoever hosts the tab. `Pick` is that host's side: how to read the picked
// device and day and how to store a new choice; the host calls `refresh` when its pick changes.
// Without a host pick (pictures, tests) the tab keeps its own. The rows follow the rules of the
// root view: the device shown is the one picked, else the first device card; its visible rows
// (all visible rows when there is no card) give the sidebar's days, and those rows narrowed to
// the chosen day are the table's rows. Picking a device clears the day.
//
// To plug the tab into a root view whose navigation state owns the pick:
//
//     auto* tab = new DownloadsTab(store, settings, DownloadsTab::Pick{
//         [&state] { return state.pickedDeviceID(); }, [&state] { return state.dayFilter(); },
//         [&state](const QString& id) { state.pickDevice(id); },
//         [&state](const std::optional<QString>& d) { state.setDayFilter(d); }}, parent);
//     QObject::connect(&state, &RootState::deviceChanged, tab, &DownloadsTab::refresh);
//     QObject::connect(&state, &RootState::dayFilterChanged, tab, &DownloadsTab::refresh);
//     return {tab->sidebar(), tab->detail()};
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "ZavoraUI/downloads/DaySummary.h"
#include "downloads/DownloadRecords.h"

class QWidget;

namespace zavora {

class DeviceSidebar;
class DownloadsStore;
class DownloadsView;
class Settings;

class DownloadsTab : public QObject {
    Q_OBJECT
public:
    struct Pick {
        std::function<std::optional<QString>()> device;  // the device the user picked last
        std::function<std::optional<QString>()> day;
        std::function<void(const QString&)> pickDevice;  // also clears the day
        std::function<void(const std::optional<QString>&)> setDay;
    };

    // The sidebar and the detail are made as children of `parent` (the host re-parents them).
    DownloadsTab(DownloadsStore& store, Settings& settings, Pick pick, QWidget* parent);
    DownloadsTab(DownloadsStore& store, Settings& settings, QWidget* parent);

    DeviceSidebar* sidebar() const { return m_sidebar; }
    DownloadsView* detail() const { return m_detail; }

    // The device shown: the picked one, else the first device card, else none.
    static std::optional<QString> shownDevice(const std::optional<QString>& picked,
                                              const QList<DeviceEntry>& devices);
    // The shown device's visible rows (all visible rows without a device).
    static QList<SessionRow> deviceRows(const std::optional<QString>& device,
                                        const QList<SessionRow>& visible);

public slots:
    void refresh();

private:
    DownloadsStore& m_store;
    Pick m_pick;
    std::optional<QString> m_ownDevice;
    std::optional<QString> m_ownDay;
    QPointer<DeviceSidebar> m_sidebar;
    QPointer<DownloadsView> m_detail;
};

}  // namespace zavora
