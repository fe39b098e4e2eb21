// Row cells of the tables. The colours come from the view's palette appearance; the selection
// shows as the marked-row tint, not as Qt's highlight.
#include "ZavoraUI/kit/CellDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"

namespace zavora {

CellDelegate::CellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void CellDelegate::setFigureColumn(int column, bool figure) {
    if (figure) {
        m_figures.insert(column);
    } else {
        m_figures.remove(column);
    }
}

void CellDelegate::paintBackground(QPainter& painter, const QStyleOptionViewItem& option) {
    const Palette pal = Palette::of(option.widget);
    painter.fillRect(option.rect, pal.card());
    if (option.state & QStyle::State_Selected) painter.fillRect(option.rect, pal.marked());
    painter.fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                     pal.rule());
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    painter->save();
    paintBackground(*painter, option);
    paintCell(*painter, option, index);
    painter->restore();
}

void CellDelegate::paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const Palette pal = Palette::of(option.widget);
    const QFont font =
        m_figures.contains(index.column()) ? Fonts::mono(Fonts::body) : Fonts::sans(Fonts::body);
    painter.setFont(font);
    painter.setPen(pal.primaryText());
    const QRect text =
        option.rect.adjusted(ResizableHeader::textInset, 0, -ResizableHeader::trailingSpace, 0);
    const QString shown = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, std::max(0, text.width()));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight);
    return size;
}

namespace TableLook {
void apply(QTableView* view) {
    view->setShowGrid(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(CellDelegate::rowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setFocusPolicy(Qt::StrongFocus);
}
}  // namespace TableLook

}  // namespace zavora
