// The accounts table of the console: a model of the accounts as last read (one row per account,
// in the backend's order, its five cells worked out once per read), a proxy that keeps the rows
// passing the search and the plan filter (the accounts' own matching rule), and the table view
// that shows them in the application's table look and says which account was clicked or
// activated with Return.
//
// A keystroke in the search re-runs the filter over the rows and nothing else: the cells are not
// rebuilt, and the table lays out only the rows that pass. When accounts were read but none
// passes, the table says so in its empty rows ("Nenhuma conta encontrada para …").
//
// Every column is as wide as its title and its widest cell; the e-mail takes the room left. On a
// narrow window the least needed columns give way (the records, then the space) before an e-mail
// or its tags are cut; the tags are always drawn whole.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTableView>
#include <optional>

#include "cloud/AdminApi.h"

namespace zavora {

class AccountsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setUsers(const QList<AdminUser>& users);
    const AdminUser& user(int row) const { return m_users.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<AdminUser> m_users;
    QList<QStringList> m_cells;
};

class AccountsFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The search as typed and the plan ("" for every plan); the rows are filtered again.
    void setFilter(const QString& search, const QString& plan);
    const QString& search() const { return m_search; }
    const QString& plan() const { return m_plan; }

signals:
    // The search or the plan changed (the rows shown may be the same: none before and after).
    void filterChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_search;
    QString m_plan;
};

class AccountsTable : public QTableView {
    Q_OBJECT
public:
    explicit AccountsTable(QWidget* parent = nullptr);

    AccountsModel* accounts() const { return m_model; }
    AccountsFilter* filter() const { return m_filter; }
    // The account shown on a row of the table.
    const AdminUser& userAt(int row) const;
    // The account of the current row (the one Return opens), if any.
    std::optional<QString> currentAccount() const;
    // Makes the row of the account with this id the current one, when it is shown.
    void setCurrentAccount(const QString& id);
    // What the table says when accounts were read and none passes the filter; else empty.
    QString emptyText() const;

signals:
    void chosen(const zavora::AdminUser& user);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // With the keyboard focus: the focus ring round the rows and an orange bar at the left of
    // the current row (the one Return opens), so a keyboard user sees where they are.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    void measureColumns();
    void layoutColumns();

    AccountsModel* m_model;
    AccountsFilter* m_filter;
    QList<int> m_needs;  // each column's width to show its title and cells whole
};

}  // namespace zavora
