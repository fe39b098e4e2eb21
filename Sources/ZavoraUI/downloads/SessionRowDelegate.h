// Paints the rows of the downloads table and takes their two clicks. A row is 34 px high: the
// check box (the accent when marked, the grey outline otherwise), one text cell per visible
// column (plain text, cut with "…"; dates, times, lap times and counts in Plex Mono so figures
// line up; a text too long for its column is cut where it differs from the column's other texts)
// and the status cell, whose content follows the row's phase: "Nova" (amber), "Na fila" (grey), a
// progress bar of up to 110 px with its percentage (the bar gives way on a narrow column, the
// percentage never), the failure's short reason after a warning with the "Tentar de novo" button
// at the cell's end (the retry arrow alone on a narrow column; dimmed while a run holds the
// loggers), or "Baixada" (a solid dark-green pill when the row is
// marked, tinted otherwise). Coloured texts are deepened where needed to read on their row. The
// background is the failure red at 14 % for a failed row, the marked tint for a marked one, else
// the card colour; a rule closes every row.
//
// A click on the check box asks to toggle the row's mark; a click on an enabled retry button asks
// to fetch the row again. The delegate only emits; the table calls the store.
#pragma once

#include <QStyledItemDelegate>

namespace zavora {

struct Palette;

class SessionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;
    static constexpr int checkWidth = 36;
    static constexpr int barWidth = 110;
    static constexpr int minBarWidth = 24;
    static constexpr int reasonIcon = 13;       // the warning before a failure's reason
    static constexpr int minReasonWidth = 110;  // below it the retry button drops its title

    explicit SessionRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a failed row's retry button sits in a status cell: at its end.
    static QRect retryRect(const QRect& cell);
    // Whether the retry button shows "Tentar de novo" (else the retry arrow alone).
    static bool retryHasTitle(const QRect& cell);
    // Where a failed row's reason is written: after the warning, before the button.
    static QRect reasonRect(const QRect& cell);
    // The progress bar's width in a status cell of `cellWidth`: 110 px, less on a narrow column,
    // never so wide that the percentage after it is cut.
    static int barWidthFor(int cellWidth);
    static QFont percentFont();
    // Where the check box sits in a check cell.
    static QRectF checkRect(const QRect& cell);
    static QColor background(int phase, bool selected, const Palette& palette);

signals:
    void toggleRequested(const QString& rowID);
    void retryRequested(const QString& rowID);

private:
    void paintStatus(QPainter& painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
};

}  // namespace zavora
