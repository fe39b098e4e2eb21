// The records a registry page lists, as an item model for its table (drivers) or its card grid
// (tracks, championships): one row per record that passes the search, in name order; for the
// table one column per `RegistryRules::columns`, for the cards one column. The display text of a
// cell is `RegistryRules::cellText`; delegates read the record, its statistics and whether it is
// the selected one through the accessors. A record's statistics are looked up in the data's index
// when its row is first drawn and kept until the list changes, so scrolling costs no lookups.
#pragma once

#include <QAbstractTableModel>
#include <QUuid>
#include <optional>

#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/kit/TableColumn.h"

namespace zavora {

class RegistryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RegistryModel(RegistryData& data, bool table, QObject* parent = nullptr);

    const QList<TableColumn>& columns() const { return m_columns; }
    const QString& widthsKey() const { return m_data.spec().widthsKey; }
    const RegistrySpec& spec() const { return m_data.spec(); }
    void setSearch(const QString& search);
    const QString& search() const { return m_search; }
    // The record shown as selected (none while creating).
    void setSelected(const std::optional<QUuid>& id);
    // Reads the data again (after it changed).
    void refresh();

    const RegistryItem& item(int row) const;
    const RegistryStats& stats(int row) const;
    bool isSelected(int row) const;
    // The row of a record, or -1 when it is not shown.
    int row(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    RegistryData& m_data;
    QList<TableColumn> m_columns;
    QString m_search;
    std::optional<QUuid> m_selected;
    QList<int> m_shown;  // indices into the data's records
    mutable QList<std::optional<RegistryStats>> m_stats;
};

}  // namespace zavora
