// The registry screens' shared look (see RegistryLook.h).
#include "ZavoraUI/database/registry/RegistryLook.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora::RegistryLook {

// The amber of the palette is the same pair of tones (#CC5700 / #FF9E4D).
QColor bestLap(const Palette& palette) { return palette.amber(); }

void box(QPainter& painter, const QRectF& rect, const QColor& fill, const Palette& palette) {
    box(painter, rect, fill, palette.rule(), 1);
}

// The painter's state is saved here and restored at the end, so a delegate that draws text after
// the box keeps its own pen, brush and render hints.
void box(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline,
         double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, width));
    painter.setBrush(fill);
    // A pen is centred on the path it strokes, so the rectangle is pulled in by half the pen width
    // on every side. With width 1 each edge moves in by 0.5 and the outline stays wholly inside
    // `rect`; without this its outer half would fall outside and could be clipped.
    const double in = width / 2;
    painter.drawRoundedRect(rect.adjusted(in, in, -in, -in), radius, radius);
    painter.restore();
}

QMenu* recordMenu(QWidget* parent, bool hasSessions, std::function<void()> showSessions,
                  std::function<void()> remove) {
    // The menu deletes itself once closed. The caller pops it up once and must not keep the
    // pointer after that.
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* show = menu->addAction(QStringLiteral("Ver sessões"));
    show->setEnabled(hasSessions);
    QObject::connect(show, &QAction::triggered, menu, std::move(showSessions));
    QAction* del = menu->addAction(QStringLiteral("Excluir…"));
    QObject::connect(del, &QAction::triggered, menu, std::move(remove));
    return menu;
}

namespace {

// Return, Enter or Space on the current record toggles it.
class ToggleKeys : public QObject {
public:
    // The view is the parent, so the filter lives as long as the view. The model is held by
    // reference and must outlive both.
    ToggleKeys(QAbstractItemView* view, RegistryModel& model, std::function<void(const QUuid&)> toggle)
        : QObject(view), m_view(view), m_model(model), m_toggle(std::move(toggle)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_view->currentIndex();
        // The row check keeps an index the model no longer covers from reaching `item`. Returning
        // true swallows the key, so the view does not act on it as well; with no current record
        // the key goes on to the view.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            current.isValid() && current.row() < m_model.rowCount()) {
            m_toggle(RegistryItems::id(m_model.item(current.row())));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemView* m_view;
    RegistryModel& m_model;
    std::function<void(const QUuid&)> m_toggle;
};

}  // namespace

// The handlers capture the model by reference but copy the callbacks, so `actions` may be a
// temporary while the model must outlive the view's signals.
void wire(QAbstractItemView* view, RegistryModel& model, RecordActions actions) {
    view->installEventFilter(new ToggleKeys(view, model, actions.toggle));
    QObject::connect(view, &QAbstractItemView::clicked, view,
                     [&model, toggle = actions.toggle](const QModelIndex& index) {
                         if (index.isValid()) toggle(RegistryItems::id(model.item(index.row())));
                     });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        view, &QWidget::customContextMenuRequested, view, [view, &model, actions](const QPoint& at) {
            // For a scroll area the position is in viewport coordinates, which is what `indexAt`
            // expects and why the menu is placed through the viewport.
            const QModelIndex index = view->indexAt(at);
            if (!index.isValid()) return;
            // The id is captured instead of the row: `popup` returns at once, and the list may
            // change while the menu is open.
            const QUuid id = RegistryItems::id(model.item(index.row()));
            QMenu* menu = recordMenu(
                view, model.stats(index.row()).sessions > 0,
                [show = actions.showSessions, id] { show(id); },
                [remove = actions.remove, id] { remove(id); });
            menu->popup(view->viewport()->mapToGlobal(at));
        });
}

Hairline::Hairline(QWidget* parent, bool vertical) : QWidget(parent) {
    if (vertical)
        setFixedWidth(1);
    else
        setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::of(this).rule());
}

}  // namespace zavora::RegistryLook
