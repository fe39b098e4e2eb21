// The table of the sessions found on the loggers: a QTableView over SessionsModel whose columns
// the column kit lays out, resizes, hides and persists (under "colunasDownload" and
// "colunasDownloadOcultas"), with a 36 px select-all box at the head of the first column, row
// check boxes and retry buttons (SessionRowDelegate), a row menu offering "Baixar de novo" for a
// downloaded row, and "Nenhuma sessão" centred in the visible width when there is no row.
//
// The marks, the run and the rows belong to the store: the box acts on the shown rows' targets
// (the new rows, or all of them when none is new) through `toggleSelectAll`, a row's box through
// `toggleSelection`, retry and download-again start the store's operations in tasks that nobody
// keeps. Columns that cannot be hidden ("date", "status") are shown whatever the hidden text says.
// By keyboard: the arrows move the current row, Space marks it, Ctrl+A presses the select-all
// box, Enter retries a failed row, the menu key opens the row's menu; Tab leaves the table.
#pragma once

#include <QTableView>

#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "downloads/DownloadRecords.h"

class QMenu;

namespace zavora {

class ColumnKit;
class DownloadsStore;
class SessionRowDelegate;
class SessionsModel;
class Settings;

class SessionsTable : public QTableView {
    Q_OBJECT
public:
    static inline const QString widthsKey = QStringLiteral("colunasDownload");
    static inline const QString hiddenKey = QStringLiteral("colunasDownloadOcultas");
    static inline const QString emptyText = QStringLiteral("Nenhuma sessão");

    SessionsTable(DownloadsStore& store, Settings& settings, QWidget* parent = nullptr);

    void setRows(const QList<SessionRow>& rows);
    SessionsModel* sessionsModel() const { return m_model; }
    ColumnKit* columnKit() const { return m_kit; }
    SessionRowDelegate* rowDelegate() const { return m_delegate; }

    SelectAllState selectAll() const;
    // The header's box: toggles the marks of its targets (nothing when it has none).
    void pressSelectAll();
    // The context menu of a row (null for a row that offers nothing); the caller owns it.
    QMenu* menuForRow(int row);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retry(const QString& rowID);
    void downloadAgain(const QString& rowID);
    void boxMayHaveChanged();

    DownloadsStore& m_store;
    SessionsModel* m_model;
    SessionRowDelegate* m_delegate;
    ColumnKit* m_kit = nullptr;
    SelectAllState m_box;  // as last painted
};

// The table in its frame: the card colour, a 1 px rounded outline (radius 4) around it.
class SessionsTableFrame : public QWidget {
    Q_OBJECT
public:
    SessionsTableFrame(DownloadsStore& store, Settings& settings, QWidget* parent = nullptr);
    SessionsTable* table() const { return m_table; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SessionsTable* m_table;
};

}  // namespace zavora
