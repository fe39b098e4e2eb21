// What the Database tab's sidebar and its sessions screen share: the chosen section and grouping
// (kept in the settings under "databaseSecao" and "databaseAgrupamento", written at every change;
// an absent or unknown text reads as the first case), the chosen group (none = all sessions),
// the search text, the order (starts newest, not kept) and the marked sessions. The sidebar
// writes section, grouping and group; the screen writes search, order and marks. Choosing a
// grouping clears the group.
//
// The root view owns one per window and hands it to both panes; setters store and notify only on
// a change, so two-way wiring with the window's own navigation state cannot loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include "ZavoraUI/database/DatabaseSection.h"
#include "library/DatabaseEntry.h"

namespace zavora {

class Settings;

class DatabaseTabState : public QObject {
    Q_OBJECT
public:
    explicit DatabaseTabState(Settings& settings, QObject* parent = nullptr);

    DatabaseSection section() const { return m_section; }
    void setSection(DatabaseSection section);
    DatabaseGrouping grouping() const { return m_grouping; }
    // Also clears the group.
    void setGrouping(DatabaseGrouping grouping);
    const std::optional<QString>& groupKey() const { return m_groupKey; }
    void setGroupKey(const std::optional<QString>& key);
    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    DatabaseSort sort() const { return m_sort; }
    void setSort(DatabaseSort sort);
    const QSet<QString>& selection() const { return m_selection; }
    void setSelection(const QSet<QString>& ids);

    // The stored texts as read: unknown ones fall back.
    static DatabaseSection sectionFrom(const QString& raw);
    static DatabaseGrouping groupingFrom(const QString& raw);

signals:
    void sectionChanged();
    void groupingChanged();
    void groupKeyChanged();
    void searchChanged();
    void sortChanged();
    void selectionChanged();

private:
    void reread(const QString& key);

    QPointer<Settings> m_settings;
    DatabaseSection m_section;
    DatabaseGrouping m_grouping;
    std::optional<QString> m_groupKey;
    QString m_search;
    DatabaseSort m_sort = DatabaseSort::newest;
    QSet<QString> m_selection;
};

}  // namespace zavora
