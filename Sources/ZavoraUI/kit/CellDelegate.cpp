// Row cells of the tables. The colours come from the view's palette appearance; the selection
// shows as the marked-row tint, not as Qt's highlight.
#include "ZavoraUI/kit/CellDelegate.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>
#include <algorithm>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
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

// The row the keyboard is on, while its table has the keyboard: a 2 px ring in the focus colour
// round the whole row (each cell draws its share), so that the row the next Return or arrow key
// acts on can be seen whether or not the row is marked.
void CellDelegate::paintKeyboardRow(QPainter& painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view || !view->hasFocus() || !view->currentIndex().isValid() ||
        view->currentIndex().row() != index.row())
        return;
    const QColor colour = Look::focusRing(Palette::of(option.widget));
    const QRect r = option.rect;
    constexpr int width = 2;
    painter.fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
    const auto* table = qobject_cast<const QTableView*>(view);
    const QHeaderView* header = table ? table->horizontalHeader() : nullptr;
    const int visual = header ? header->visualIndex(index.column()) : 0;
    // A cell spanning several columns (a section's title row) draws their share together.
    const int span = table ? std::max(1, table->columnSpan(index.row(), index.column())) : 1;
    bool first = true, last = true;
    if (header) {
        for (int v = 0; v < visual && first; ++v)
            first = header->isSectionHidden(header->logicalIndex(v));
        for (int v = visual + span; v < header->count() && last; ++v)
            last = header->isSectionHidden(header->logicalIndex(v));
    }
    if (first) painter.fillRect(QRect(r.left(), r.top(), width, r.height()), colour);
    if (last) painter.fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), colour);
}

namespace {

// Redraws a table when it takes or loses the keyboard and when its current row moves, so that
// the ring above follows (Qt itself redraws only the current cell).
class KeyboardRowFollower : public QObject {
public:
    explicit KeyboardRowFollower(QAbstractItemView* view) : QObject(view) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
        // A view being destroyed is no longer a view by the time QWidget's destructor gives its
        // focus away: the cast finds that out.
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view) return false;
        if (QItemSelectionModel* selection = view->selectionModel()) {
            QWidget* viewport = view->viewport();
            connect(selection, &QItemSelectionModel::currentChanged, viewport,
                    qOverload<>(&QWidget::update), Qt::UniqueConnection);
        }
        view->viewport()->update();
        return false;
    }
};

}  // namespace

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    painter->save();
    paintBackground(*painter, option);
    paintCell(*painter, option, index);
    paintKeyboardRow(*painter, option, index);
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
    followKeyboardRow(view);
}

void followKeyboardRow(QAbstractItemView* view) { new KeyboardRowFollower(view); }
}  // namespace TableLook

}  // namespace zavora
