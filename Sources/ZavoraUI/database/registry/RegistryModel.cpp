// The registry list model (see RegistryModel.h).
#include "ZavoraUI/database/registry/RegistryModel.h"

namespace zavora {

// The card form keeps just the first column, so the kind must have at least one. `m_stats` gets
// one empty slot per shown row and must stay as long as `m_shown`.
RegistryModel::RegistryModel(RegistryData& data, bool table, QObject* parent)
    : QAbstractTableModel(parent), m_data(data) {
    const QList<TableColumn> all = RegistryRules::columns(data.spec());
    m_columns = table ? all : QList<TableColumn>{all.first()};
    m_shown = m_data.shown(m_search);
    m_stats.resize(m_shown.size());
}

void RegistryModel::setSearch(const QString& search) {
    if (search == m_search) return;
    m_search = search;
    refresh();
}

// Statistics are stored by row, not by record, so they are all dropped when the rows change. The
// selection is stored as an id and survives the reset.
void RegistryModel::refresh() {
    beginResetModel();
    m_shown = m_data.shown(m_search);
    m_stats.clear();
    m_stats.resize(m_shown.size());
    endResetModel();
}

void RegistryModel::setSelected(const std::optional<QUuid>& id) {
    if (id == m_selected) return;
    // The old row is looked up before the id is replaced. Moving from row 2 to row 5 repaints
    // those two rows only; a record hidden by the search gives -1 and is skipped.
    const int before = m_selected ? row(*m_selected) : -1;
    m_selected = id;
    const int after = m_selected ? row(*m_selected) : -1;
    for (int r : {before, after})
        if (r >= 0) emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

// A row goes through `m_shown` to the data's list: with `m_shown` = [4, 7], row 1 is record 7.
// These indices hold only until the data changes, after which `refresh` must run.
const RegistryItem& RegistryModel::item(int row) const { return m_data.all().at(m_shown.at(row)); }

// The row must be in range. The reference points into `m_stats`, so don't keep it across
// `refresh`.
const RegistryStats& RegistryModel::stats(int row) const {
    std::optional<RegistryStats>& s = m_stats[row];
    if (!s) s = m_data.index().stats(item(row));
    return *s;
}

bool RegistryModel::isSelected(int row) const {
    return m_selected && row >= 0 && row < m_shown.size() && RegistryItems::id(item(row)) == *m_selected;
}

int RegistryModel::row(const QUuid& id) const {
    for (int r = 0; r < m_shown.size(); ++r)
        if (RegistryItems::id(item(r)) == id) return r;
    return -1;
}

int RegistryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int RegistryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RegistryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown.size()) return {};
    const TableColumn& column = m_columns.at(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return RegistryRules::cellText(m_data.spec(), item(index.row()), column.id,
                                           stats(index.row()));
        default:
            return {};
    }
}

QVariant RegistryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size())
        return m_columns.at(section).title;
    return {};
}

}  // namespace zavora
