// The look of a row cell in the application's tables: the card background (the accent at 20 %
// / 25 % on marked rows), a 1 px rule under every row, and the display text as plain text in
// 13 px, inset like the header's titles and cut with "…". Columns listed with `setFigureColumn`
// draw in Plex Mono so figures line up. Screens subclass it and override `paintCell` for the
// columns they draw themselves (pills, progress, check boxes), calling `paintBackground` first.
// While the table has the keyboard, its current row is ringed in the focus colour.
//
// `TableLook::apply` sets up a QTableView for it: no grid, no frame, whole-row selection, rows
// 30 px high, no vertical header.
#pragma once

#include <QSet>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QTableView;

namespace zavora {

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;

    explicit CellDelegate(QObject* parent = nullptr);

    void setFigureColumn(int column, bool figure = true);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The background and the row rule of one cell.
    static void paintBackground(QPainter& painter, const QStyleOptionViewItem& option);
    // The share of one cell in the ring round the row the keyboard is on, while its table has the
    // keyboard (nothing otherwise); drawn last, over the cell. The table follows the current row
    // with its redraws once `TableLook::apply` set it up.
    static void paintKeyboardRow(QPainter& painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index);

protected:
    // Draws the cell's content; the default draws the display text.
    virtual void paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const;

private:
    QSet<int> m_figures;
};

namespace TableLook {
void apply(QTableView* view);
// Redraws `view`'s rows as the keyboard comes and goes and its current row moves, so that the
// ring of `CellDelegate::paintKeyboardRow` follows (`apply` does it for the tables it sets up).
void followKeyboardRow(QAbstractItemView* view);
}

}  // namespace zavora
