// Paints the rows of the downloads table and takes their two clicks. A row is 34 px high: the
// check box (the accent when marked, the grey outline otherwise), one text cell per visible
// column (plain text, cut with "…"; dates, times, lap times and counts in Plex Mono so figures
// line up) and the status cell, whose content follows the row's phase: "Nova" (amber), "Na fila"
// (grey), a 110 px progress bar with its percentage, "Erro" with the "Tentar de novo" button
// (dimmed while a run holds the loggers), or "Baixada" (a solid dark-green pill when the row is
// marked, tinted otherwise). The background is the failure red at 14 % for a failed row, the
// marked tint for a marked one, else the card colour; a rule closes every row.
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

    explicit SessionRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a failed row's retry button sits in a status cell.
    static QRect retryRect(const QRect& cell);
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
