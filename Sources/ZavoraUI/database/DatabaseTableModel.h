// The rows of the session table: for each section its header row (when it has a group) and one
// row per session; column 0 is the check box column, the others the DBColumns in their order.
// The model holds the sections as the screen gave them and the marked set; marking changes no
// row, it only repaints the check boxes and tints.
//
// Roles beyond the display text: the row's kind, whether it is marked, whether the text is the
// missing-value dash, whether the session's file is missing, the session id, whether a header
// row is the group without a value (drawn italic).
#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QVector>

#include "ZavoraUI/database/ScreenRules.h"

namespace zavora {

class DatabaseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,  // bool: a section header row
        MarkedRole,
        MissingRole,
        FileMissingRole,
        IdRole,
        MutedRole,
        SharedPrefixRole,  // int: how much of the cell's text its column's other texts share
    };
    static constexpr int markColumn = 0;
    static constexpr int firstColumn = 1;

    explicit DatabaseTableModel(QObject* parent = nullptr);

    void setSections(QList<TableRules::Section> sections);
    void setMarked(const QSet<QString>& marked);
    const QSet<QString>& marked() const { return m_marked; }
    const QList<TableRules::Section>& sections() const { return m_sections; }
    // The width each column's widest text needs to be drawn whole (with the cell's insets), by
    // column id; measured once per content.
    const QHash<QString, double>& cellNeeds() const { return m_needs; }

    bool isHeader(int row) const;
    const DatabaseEntry* entry(int row) const;
    const DatabaseGroup* group(int row) const;
    // The header row of the section that holds `row` (itself for a header), or -1.
    int headerRowOf(int row) const;
    // The next header row after `row`, or -1.
    int nextHeaderRow(int row) const;
    const QVector<int>& headerRows() const { return m_headerRows; }
    // The row of a session id, or -1.
    int rowOf(const QString& id) const;
    static DBColumn columnAt(int column) { return DBColumns::all()[column - firstColumn]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        int section = 0;
        int entry = -1;  // -1: the section's header
    };
    QList<TableRules::Section> m_sections;
    QVector<Row> m_rows;
    QVector<int> m_headerRows;
    QSet<QString> m_marked;
    QList<QHash<QString, int>> m_shared;  // per column: Elide::sharedPrefixes of its texts
    QHash<QString, double> m_needs;
};

}  // namespace zavora
