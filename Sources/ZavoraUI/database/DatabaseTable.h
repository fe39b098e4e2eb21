// The table of stored sessions: sections with a header row per group (the header of the section
// at the top stays pinned while its rows scroll under it), a check box per row and a mark-all box
// in the header, resizable and hideable columns kept in "colunasDatabase" and
// "colunasDatabaseOcultas" (the column kit), a warning on sessions whose file is missing, and a
// menu per row to open the session for analysis, show its files, export it or remove it.
//
// The table keeps no marks of its own: it draws the marked set it is given and asks for a new one
// through `marksRequested` (check box: that one row; click elsewhere on a row: only that row, or
// nothing when it was the only mark; Space on the current row: its check box; the mark-all box:
// every shown row, or nothing). Export and removal from the menu act on the row alone, or on every
// marked session shown when the row is marked. While a removal cannot be done (a download runs)
// the menu's removal is disabled with the reason as its help. With the keyboard's focus the table
// is ringed and its current row (the first session, when it had none) carries an orange edge.
#pragma once

#include <QSet>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZavoraUI/database/ScreenRules.h"

class QMenu;
class QTableView;

namespace zavora {

class ColumnKit;
class DatabaseTableModel;
class PinnedSectionHeader;
class Settings;

class DatabaseTable : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseTable(Settings& settings, QWidget* parent = nullptr);

    // The shown sessions (in display order) and their sections (none: one plain section).
    void setContent(const QList<DatabaseEntry>& shown,
                    const std::optional<QList<DatabaseGroup>>& groups);
    void setMarked(const QSet<QString>& marked);
    void setCanOpenAnalysis(bool can);
    void setRemovalBlocked(const QString& reason);

    QTableView* view() const { return m_view; }
    DatabaseTableModel* model() const { return m_model; }
    ColumnKit* columns() const { return m_kit; }
    const QList<DatabaseEntry>& shown() const { return m_shown; }
    // The row menu of a model row (null for a header row); the caller owns it.
    QMenu* rowMenu(int row, QWidget* parent);
    // The row at the top of the viewport whose section header is pinned, or -1.
    int pinnedHeaderRow() const;

signals:
    void marksRequested(const QSet<QString>& ids);
    void exportRequested(const QSet<QString>& ids);
    void removeRequested(const QSet<QString>& ids);
    void openRequested(const zavora::DatabaseEntry& entry);
    void revealRequested(const zavora::DatabaseEntry& entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rowClicked(const QModelIndex& index);
    void layoutRows();
    void placePinned();
    void showRowMenu(const QPoint& pos);

    QTableView* m_view;
    DatabaseTableModel* m_model;
    ColumnKit* m_kit = nullptr;
    PinnedSectionHeader* m_pinned;
    QList<DatabaseEntry> m_shown;
    QVector<int> m_sizedRows;
    bool m_canOpen = false;
    QString m_removalBlocked;
};

}  // namespace zavora
