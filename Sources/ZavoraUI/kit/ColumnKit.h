// Attaches the column kit to a QTableView: the table's model columns from `firstSection` on are
// `columns`, in order; sections before it (a select-all box) are the table's own and count as
// the leading width. The kit installs a ResizableHeader, lays the sections out from the stored
// widths (spare room to the first flexible column; when the visible width is short, every column
// squeezed towards its `squeezedWidth` before a horizontal scroll bar appears, and columns with a
// `dropRank` left out while even that is too wide: ColumnWidths::fit), hides the columns the
// hidden text names,
// stores the width of a section the user drags, offers the ColumnsMenu on the header's context
// menu, and lays out again when the viewport resizes, the model's columns change or either text
// changes in the settings (from this table's menu or from another window).
//
//     auto* kit = ColumnKit::attach(view, Col::all, settings, "colunasDownload",
//                                   "colunasDownloadOcultas", /*firstSection=*/1);
//
// An empty hidden key means a table whose columns are always all shown.
//
// Set the model before attaching. The kit's own resizes are told apart from the user's by a
// guard, so only drags are stored; widths are persisted as our texts, never as
// QHeaderView::saveState().
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "ZavoraUI/kit/TableColumn.h"

class QTableView;

namespace zavora {

class ResizableHeader;
class Settings;

class ColumnKit : public QObject {
    Q_OBJECT
public:
    static ColumnKit* attach(QTableView* view, QList<TableColumn> columns, Settings& settings,
                             QString widthsKey, QString hiddenKey, int firstSection = 0);

    const QList<TableColumn>& columns() const { return m_columns; }
    // The columns the hidden text leaves shown (a column may still give way to a narrow table:
    // see drawnWidths).
    QList<TableColumn> visibleColumns() const;
    // The widths drawn by the last layout, keyed by column id; only the columns drawn.
    const QHash<QString, double>& drawnWidths() const { return m_drawn; }
    // The model column of a column id, or -1.
    int section(const QString& id) const;
    ResizableHeader* header() const { return m_header; }

    // Opens the columns menu at a global position (the header's context menu does this).
    void showMenu(const QPoint& globalPos);

    // The width each column's cells need to read whole, by id, when the table knows it: a column
    // whose texts would be cut is then widened, as a cut title is, with room from the columns
    // wider than their own texts need (a long driver name takes the track column's spare room).
    void setCellNeeds(std::function<QHash<QString, double>()> needs) {
        m_cellNeeds = std::move(needs);
    }

public slots:
    void relayout();

signals:
    // After every layout: the visible columns or their widths may have changed.
    void laidOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColumnKit(QTableView* view, QList<TableColumn> columns, Settings& settings, QString widthsKey,
              QString hiddenKey, int firstSection);
    void userResized(int logical, int oldSize, int newSize);

    QTableView* m_view;
    // The viewport the filter watches, kept so that the filter never asks a view being destroyed.
    QObject* m_viewport = nullptr;
    ResizableHeader* m_header;
    QList<TableColumn> m_columns;
    QPointer<Settings> m_settings;
    QString m_widthsKey;
    QString m_hiddenKey;
    int m_first;
    QHash<QString, double> m_drawn;
    bool m_applying = false;
    std::function<QHash<QString, double>()> m_cellNeeds;
};

}  // namespace zavora
