// Row painting of the downloads table. The status cell's geometry (pill, bar, retry button) is
// computed by the same helpers for painting and for clicks, so a click lands where the button is
// drawn.
#include "ZavoraUI/downloads/SessionRowDelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "ZavoraUI/downloads/SessionsModel.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Elide.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/kit/ProgressBar.h"
#include "ZavoraUI/kit/ResizableHeader.h"

namespace zavora {

namespace {

// Paints the cells of the downloads table and turns mouse releases in them into signals. `paint`
// lays down the card colour, the row tint and the bottom rule, then draws a check box, a status or
// plain text by column; `paintStatus` goes on by phase. The rectangles come from static helpers
// that depend on the cell and the font, and `editorEvent` tests the click against the same
// `retryRect` that was drawn. The delegate keeps no state of its own and changes no data: what it
// shows is read from the model's roles, and a click leaves as `toggleRequested` or
// `retryRequested` with the row's id.
const QString kRetry = QStringLiteral("Tentar de novo");
const QString kErrorIcon = QStringLiteral("exclamationmark.triangle.fill");

QFont retryFont() { return Fonts::sans(Fonts::label, QFont::DemiBold); }

bool isFigureColumn(int column) {
    // Built once, on the first call; the column numbers looked up then hold for the rest of the
    // run.
    static const QSet<int> figures = {SessionsModel::column(QStringLiteral("date")),
                                      SessionsModel::column(QStringLiteral("time")),
                                      SessionsModel::column(QStringLiteral("best")),
                                      SessionsModel::column(QStringLiteral("laps"))};
    return figures.contains(column);
}

// QRect's centre rounds down for an even height, and the +1 makes up for it. In a cell 32 high
// from y 0 the centre is 15, so a pill 20 high starts at 15 - 10 + 1 = 6 and leaves 6 px above and
// below.
QPoint pillOrigin(const QRect& cell, const QSize& pill) {
    return {cell.left() + ResizableHeader::textInset, cell.center().y() - pill.height() / 2 + 1};
}

}  // namespace

SessionRowDelegate::SessionRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The same size for any cell, whatever its text; longer texts are cut in `paint` and do not make a
// row grow.
QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {checkWidth, rowHeight};
}

// Failure wins over selection, so a failed row keeps its red when marked and the check box alone
// shows the mark. The result may be translucent or fully transparent, so callers lay it over the
// card colour.
QColor SessionRowDelegate::background(int phase, bool selected, const Palette& palette) {
    if (RowPhase(phase) == RowPhase::failed) {
        QColor c = palette.red();
        c.setAlphaF(0.14f);
        return c;
    }
    if (selected) return palette.marked();
    return Qt::transparent;
}

// In a cell 32 high from y 0 the centre is 15 and the box starts at 15 - 8.5 + 0.5 = 7, a whole
// pixel, which keeps its edges sharp.
QRectF SessionRowDelegate::checkRect(const QRect& cell) {
    const double side = 17;
    return {cell.left() + (checkWidth - side) / 2.0, cell.center().y() - side / 2.0 + 0.5, side,
            side};
}

QFont SessionRowDelegate::percentFont() { return Fonts::sans(Fonts::label, QFont::DemiBold); }

int SessionRowDelegate::barWidthFor(int cellWidth) {
    // Measured with "100%" and not the current figure, so the bar keeps its width while the
    // percentage gains digits.
    const int percent = QFontMetrics(percentFont()).horizontalAdvance(QStringLiteral("100%"));
    const int room =
        cellWidth - ResizableHeader::textInset - 8 - percent - ResizableHeader::trailingSpace;
    // In a narrow cell `room` can fall below `minBarWidth`, even below zero; the bar then keeps
    // the minimum and the percentage loses space.
    return std::clamp(room, minBarWidth, barWidth);
}

// A failed cell: the warning, the reason, and the retry button at the cell's end. The button
// carries its title where the reason keeps room enough beside it, else the retry arrow alone
// (its title then its help and accessible text).
bool SessionRowDelegate::retryHasTitle(const QRect& cell) {
    const QFontMetrics fm(retryFont());
    // The 16 px are padding, 8 on each side of the centred title: a title 80 px wide makes a
    // button of 96.
    const int titled = fm.horizontalAdvance(kRetry) + 16;
    return cell.width() - ResizableHeader::textInset - reasonIcon - 4 - 8 - titled -
               ResizableHeader::trailingSpace >=
           minReasonWidth;
}

QRect SessionRowDelegate::retryRect(const QRect& cell) {
    const QFontMetrics fm(retryFont());
    // Asks `retryHasTitle` again instead of taking a flag, so that painting and clicks agree on
    // the width. With a font height of 16 the arrow button is 24 wide and 22 high.
    const int w = retryHasTitle(cell) ? fm.horizontalAdvance(kRetry) + 16 : fm.height() + 8;
    const int h = fm.height() + 6;
    const int right = cell.right() - ResizableHeader::trailingSpace + 2;
    // `right` is the last pixel inside the button, hence the +1: with `right` 100 and `w` 24 the
    // left edge is 77, and 77 to 100 are 24 pixels.
    return {right - w + 1, cell.center().y() - h / 2 + 1, w, h};
}

QRect SessionRowDelegate::reasonRect(const QRect& cell) {
    const int left = cell.left() + ResizableHeader::textInset + reasonIcon + 4;
    // Ends 8 px before the button, so the reason gains room when the button shrinks to the arrow.
    // In a very narrow cell the width would turn negative and is held at 0.
    const int right = retryRect(cell).left() - 8;
    return {left, cell.top(), std::max(0, right - left), cell.height()};
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Palette pal = Palette::of(option.widget);
    const int phase = index.data(SessionsModel::PhaseRole).toInt();
    const bool selected = index.data(SessionsModel::SelectedRole).toBool();
    painter->save();
    painter->fillRect(option.rect, pal.card());
    // Comes after the opaque card fill, because the tint of a failed row is translucent and needs
    // that colour beneath it.
    painter->fillRect(option.rect, background(phase, selected, pal));
    // Drawn over the tint, on the last pixel row of the cell, so the line between rows looks the
    // same whatever the row's state.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                      pal.rule());

    const int column = index.column();
    if (column == SessionsModel::checkColumn) {
        Paint::checkBox(*painter, checkRect(option.rect), selected ? Qt::Checked : Qt::Unchecked,
                        pal);
    } else if (column == SessionsModel::statusColumn()) {
        paintStatus(*painter, option, index);
    } else {
        const QFont font =
            isFigureColumn(column) ? Fonts::mono(Fonts::body) : Fonts::sans(Fonts::body);
        // The same `font` goes to the painter and to the metrics that cut the text; were they to
        // differ, the cut text could overrun its box.
        painter->setFont(font);
        const QString text = index.data(Qt::DisplayRole).toString();
        // A cell holding just a dash has no value to show, so it is drawn in the weaker colour.
        painter->setPen(text == QStringLiteral("\u2014") ? pal.secondaryText() : pal.primaryText());
        const QRect box = option.rect.adjusted(ResizableHeader::textInset, 0,
                                               -ResizableHeader::trailingSpace + 2, 0);
        // Cut where the column's texts differ ("Kart… Granja Viana"), never where they agree.
        const QString shown =
            Elide::distinct(text, index.data(SessionsModel::SharedPrefixRole).toInt(),
                            QFontMetrics(font), std::max(0, box.width()));
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // The row the keyboard is on: the tables' ring round the whole row (a bar at the left edge
    // alone merged with the ring round the table beside it).
    CellDelegate::paintKeyboardRow(*painter, option, index);
    // Also undoes the clip, font, pen and brush that `paintStatus` leaves set, so they do not leak
    // into the next cell.
    painter->restore();
}

void SessionRowDelegate::paintStatus(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const Palette pal = Palette::of(option.widget);
    const QRect cell = option.rect;
    const auto phase = RowPhase(index.data(SessionsModel::PhaseRole).toInt());
    const bool selected = index.data(SessionsModel::SelectedRole).toBool();
    // The bar and the button have minimum sizes that a narrow column may not hold; the clip keeps
    // them out of the neighbouring cells.
    painter.setClipRect(cell);
    switch (phase) {
        case RowPhase::new_: {
            const QString text = phaseText(phase, {});
            Pill::paint(painter, pillOrigin(cell, Pill::sizeFor(text, false)), text, pal.amber(),
                        false);
            break;
        }
        case RowPhase::queued: {
            const QString text = phaseText(phase, {});
            Pill::paint(painter, pillOrigin(cell, Pill::sizeFor(text, false)), text, pal.grey(),
                        false);
            break;
        }
        case RowPhase::done: {
            // The model's text: "Baixada", or what a record this version cannot read adds.
            const QString text = index.data(Qt::DisplayRole).toString();
            // When selected, the pill gets the green of the light palette in either theme,
            // together with the `selected` flag passed below.
            const QColor colour = selected ? Palette{false}.doneGreen() : pal.green();
            Pill::paint(painter, pillOrigin(cell, Pill::sizeFor(text, true)), text, colour,
                        selected, QStringLiteral("checkmark.circle.fill"));
            break;
        }
        case RowPhase::running: {
            const QVariant progress = index.data(SessionsModel::ProgressRole);
            // Missing progress draws an empty bar, but `percentText` below gets nullopt and not 0,
            // so unknown stays distinct from a run that stands at 0 %.
            const double fraction = progress.isValid() ? progress.toDouble() : 0;
            const int x = cell.left() + ResizableHeader::textInset;
            const int bar = barWidthFor(cell.width());
            // With a 32 px cell from y 0 the bar starts at 15 - 2 = 13 and ends at 19, leaving 13
            // px on either side.
            ProgressBar::paint(painter, QRectF(x, cell.center().y() - 2, bar, 6), fraction,
                               pal.rule());
            painter.setFont(percentFont());
            // The row tint alone is not the colour behind the text, as it may be translucent; it
            // is flattened onto the card first, so that `readable` judges the contrast against
            // what is really there.
            const QColor under = Contrast::over(background(int(phase), selected, pal), pal.card());
            painter.setPen(Contrast::readable(Palette::orange(), under, Fonts::label));
            const QRect text(x + bar + 8, cell.top(), std::max(0, cell.right() - x - bar),
                             cell.height());
            painter.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter,
                percentText(progress.isValid() ? std::optional<double>(fraction) : std::nullopt));
            break;
        }
        case RowPhase::failed: {
            // The reason itself says what failed (the red and the warning say that it did): the
            // warning, the reason cut at its end (whole in the cell's help; a refusal of the whole
            // library in a few words), the retry button.
            const QColor tint = Contrast::over(background(int(phase), selected, pal), pal.card());
            const QColor red = Contrast::readable(pal.red(), tint, Fonts::label);
            const int x = cell.left() + ResizableHeader::textInset;
            Icons::paint(
                painter,
                QRectF(x, cell.center().y() - reasonIcon / 2.0 + 0.5, reasonIcon, reasonIcon),
                kErrorIcon, red);
            const QRect reason = reasonRect(cell);
            const QFont font = Fonts::sans(Fonts::label, QFont::Medium);
            painter.setFont(font);
            painter.setPen(red);
            painter.drawText(reason, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QFontMetrics(font).elidedText(
                                 Fmt::sentence(index.data(SessionsModel::ReasonRole).toString()),
                                 Qt::ElideRight, reason.width()));
            const QRect button = retryRect(cell);
            const bool enabled = index.data(SessionsModel::CanRetryRole).toBool();
            // Fades the border and the title or arrow alike when no retry is possible. The button
            // keeps its place, and `editorEvent` still takes the click there.
            painter.setOpacity(enabled ? 1.0 : 0.5);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(red, 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1 px pen on pixel centres, so the antialiased border
            // stays crisp and inside the click area.
            painter.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            if (retryHasTitle(cell)) {
                painter.setFont(retryFont());
                painter.drawText(button, Qt::AlignCenter, kRetry);
            } else {
                const double side = 12;
                Icons::paint(painter,
                             QRectF(button.center().x() - side / 2 + 0.5,
                                    button.center().y() - side / 2 + 0.5, side, side),
                             QStringLiteral("arrow.clockwise"), red);
            }
            // `paint` goes on to draw the keyboard ring with this painter, and the ring must not
            // be faded along with a disabled button.
            painter.setOpacity(1.0);
            break;
        }
    }
}

bool SessionRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Acting on the release gives one signal per click; presses and double clicks return false and
    // stay with the view.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QString id = index.data(SessionsModel::RowIDRole).toString();
    // The whole cell toggles the mark, not just the drawn box, which gives a larger target.
    if (index.column() == SessionsModel::checkColumn) {
        emit toggleRequested(id);
        return true;
    }
    if (index.column() == SessionsModel::statusColumn() &&
        RowPhase(index.data(SessionsModel::PhaseRole).toInt()) == RowPhase::failed &&
        retryRect(option.rect).contains(mouse->position().toPoint())) {
        // A click on a disabled button emits nothing but still returns true, so it counts as
        // handled.
        if (index.data(SessionsModel::CanRetryRole).toBool()) emit retryRequested(id);
        return true;
    }
    return false;
}

}  // namespace zavora
