// The model of the downloads table: the rows the screen shows (one device's, maybe one day's),
// as they are in the store. Column 0 is the check box of each row; columns 1 to 8 are the fixed
// column table (`Col::all`, in display order: date, start time, file, driver, track, best lap,
// lap count, status). The texts of a row are worked out once when the row arrives; the phase,
// the mark and the retry button's state are read from the store's run and selection, which the
// model follows, so a moving progress repaints one row and a new selection repaints the rows,
// never a rebuild.
//
// `setRows` keeps the model when the ids are the same in the same order (only the rows that
// changed are announced), and resets it otherwise.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "ZavoraUI/kit/TableColumn.h"
#include "downloads/DownloadRecords.h"

namespace zavora {

class DownloadsStore;

// The fixed columns of the downloads table; "date" and "status" cannot be hidden, "status" takes
// the spare room. On a narrow table the date and the best lap keep their figures whole and the
// status keeps room for a progress bar with its percentage (their `fitWidth`); the other columns
// give way down to their minimum first, so the status stays in view.
struct Col {
    static const QList<TableColumn>& all();
    // The position of a column id in `all`, or -1.
    static int position(const QString& id);
};

class SessionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int checkColumn = 0;
    static constexpr int firstColumn = 1;  // the model column of Col::all()[0]

    enum Role {
        PhaseRole = Qt::UserRole + 1,  // int(RowPhase)
        RowIDRole,
        SelectedRole,
        ProgressRole,  // double, absent without progress
        CanRetryRole,
        ErrorRole,         // a failed row's reason (its error, or "Falha no download")
        SharedPrefixRole,  // int: how much of the cell's text the column's other texts share
        ReasonRole,        // what a failed row's cell shows of its reason (`failureReason`)
    };

    explicit SessionsModel(DownloadsStore& store, QObject* parent = nullptr);

    void setRows(const QList<SessionRow>& rows);
    const QList<SessionRow>& rows() const { return m_rows; }
    const QStringList& rowIDs() const { return m_ids; }
    // The select-all box over these rows and the store's marks (`selectAllState` of them).
    SelectAllState selectAll() const;
    QString rowID(int row) const { return m_ids.value(row); }
    int rowOf(const QString& id) const;
    RowPhase phase(int row) const;
    bool isSelected(int row) const;
    bool canRetry() const;
    // The model column of a column id, or -1.
    static int column(const QString& id);
    static int statusColumn();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void runChanged();
    void selectionChanged();
    void allRowsChanged();

    QPointer<DownloadsStore> m_store;
    QList<SessionRow> m_rows;
    QStringList m_ids;
    QList<QStringList> m_cells;
    QList<QHash<QString, int>> m_shared;  // per column: Elide::sharedPrefixes of its texts
    QSet<QString> m_run;
    QSet<QString> m_selected;
    bool m_downloading = false;
};

}  // namespace zavora
