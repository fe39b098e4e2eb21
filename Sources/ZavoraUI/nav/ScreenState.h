// What the screens read and set of their window's navigation state: the Download tab's picked
// device and day, the Database tab's section, grouping, group, search, order and selection, the
// settings section, the administrator console's section and where copies of other accounts go.
// The window's state (shell/RootState.h) holds them, stores what is kept between runs and says
// when they change; a screen gets it from its tab's context and never keeps its own copy.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "ZavoraUI/nav/Sections.h"
#include "library/DatabaseEntry.h"

namespace zavora {

class ScreenState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- Download tab
    virtual const std::optional<QString>& pickedDeviceID() const = 0;
    // Picks a device and clears the day filter.
    virtual void pickDevice(const QString& id) = 0;
    virtual const std::optional<QString>& dayFilter() const = 0;
    virtual void setDayFilter(const std::optional<QString>& day) = 0;

    // ---- Database tab
    virtual DatabaseSection dbSection() const = 0;
    virtual void setDbSection(DatabaseSection section) = 0;
    virtual DatabaseGrouping dbGrouping() const = 0;
    virtual void setDbGrouping(DatabaseGrouping grouping) = 0;  // clears the group key
    virtual const std::optional<QString>& dbGroupKey() const = 0;
    virtual void setDbGroupKey(const std::optional<QString>& key) = 0;
    virtual const QString& dbSearch() const = 0;
    virtual void setDbSearch(const QString& text) = 0;
    virtual DatabaseSort dbSort() const = 0;
    virtual void setDbSort(DatabaseSort sort) = 0;
    virtual const QSet<QString>& dbSelection() const = 0;
    virtual void setDbSelection(const QSet<QString>& ids) = 0;

    // ---- Settings page and administrator console
    virtual ConfigSection configSection() const = 0;
    virtual void setConfigSection(ConfigSection section) = 0;
    virtual AdminSection adminSection() const = 0;
    virtual void setAdminSection(AdminSection section) = 0;
    // Where copies of other accounts are kept; none: the usual place.
    virtual std::optional<QString> mirrorFolder() const = 0;

signals:
    void deviceChanged();
    void dayFilterChanged();
    void databaseChanged();
    void configSectionChanged();
    void adminSectionChanged();
};

}  // namespace zavora
