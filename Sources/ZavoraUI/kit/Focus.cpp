// Handing the keyboard focus on after an action or a dialog, the Tab order kept in reading order,
// and Tab inside a widget of painted pieces (see Focus.h).
#include "ZavoraUI/kit/Focus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWidget>
#include <algorithm>

namespace zavora::Focus {

namespace {

// How many turns of the event loop a target not yet shown is waited for. A widget added to a shown
// layout is shown on the next turn; a page or a row made visible by a queued refresh, one later.
constexpr int showTurns = 3;

// The words that begin a destructive action's title.
constexpr const char16_t* destructiveWords[] = {u"Sair", u"Excluir", u"Remover", u"Apagar"};

bool beginsDestructive(QString text) {
    text.remove(u'&');
    text = text.trimmed();
    for (const char16_t* word : destructiveWords) {
        const QString w = QString::fromUtf16(word);
        if (text.startsWith(w, Qt::CaseInsensitive) &&
            (text.size() == w.size() || !text.at(w.size()).isLetter()))
            return true;
    }
    return false;
}

const QWidget* deepest(const QWidget* w) {
    while (w && w->focusProxy()) w = w->focusProxy();
    return w;
}

// The nearest control to `from` in the window's Tab order that stays inside `panel` and can take
// the focus safely: before it first (what the user just passed), then after it.
QWidget* nearest(QWidget* from, QWidget* panel) {
    const auto usable = [panel](QWidget* w) {
        return w && (w == panel || panel->isAncestorOf(w)) && takes(w) && !destructive(w);
    };
    for (QWidget* w = from->previousInFocusChain(); w && w != from; w = w->previousInFocusChain())
        if (usable(w)) return w;
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if (usable(w)) return w;
    return nullptr;
}

void give(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    reveal(w);
    // A row just shown is placed by its layout on a later turn: scroll once it has its place.
    QMetaObject::invokeMethod(
        w,
        [guard = QPointer<QWidget>(w)] {
            if (guard && guard->hasFocus()) reveal(guard);
        },
        Qt::QueuedConnection);
}

void attempt(QPointer<QWidget> target, QPointer<QWidget> panel, int turnsLeft) {
    if (!target) return;
    if (!panel) panel = target->parentWidget() ? target->parentWidget() : target.data();
    // Hidden by the program (not merely made after its parent was shown, which its layout shows
    // on the next turn).
    const bool hiddenOnPurpose =
        target->isHidden() && target->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (!target->isVisible() && !hiddenOnPurpose && turnsLeft > 0) {
        // Not shown yet, though nothing hides it: it will be.
        QMetaObject::invokeMethod(
            target, [target, panel, turnsLeft] { attempt(target, panel, turnsLeft - 1); },
            Qt::QueuedConnection);
        return;
    }
    if (takes(target) && !destructive(target)) {
        give(target);
        return;
    }
    if (QWidget* other = nearest(target, panel)) {
        give(other);
        return;
    }
    if (panel->isVisible() && panel->focusPolicy() != Qt::NoFocus) give(panel);
}

void attemptInto(const QList<QPointer<QWidget>>& panels, int turnsLeft) {
    for (const QPointer<QWidget>& panel : panels) {
        if (QWidget* first = firstIn(panel)) {
            give(first);
            return;
        }
    }
    if (turnsLeft > 0)
        QMetaObject::invokeMethod(
            qApp, [panels, turnsLeft] { attemptInto(panels, turnsLeft - 1); },
            Qt::QueuedConnection);
}

}  // namespace

QWidget* firstIn(QWidget* panel) {
    if (!panel || !panel->isVisible()) return nullptr;
    QWidget* window = panel->window();
    int guard = 0;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && guard < 100000;
         w = w->nextInFocusChain(), ++guard) {
        if (panel->isAncestorOf(w) && !w->focusProxy() && takes(w) && !destructive(w)) return w;
    }
    return nullptr;
}

void moveInto(const QList<QWidget*>& panels) {
    QList<QPointer<QWidget>> guarded;
    for (QWidget* panel : panels) guarded.append(panel);
    attemptInto(guarded, showTurns);
}

bool destructive(const QWidget* w) {
    if (!w) return false;
    w = deepest(w);
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && beginsDestructive(b->text()))
        return true;
    return beginsDestructive(w->accessibleName());
}

bool takes(const QWidget* w) {
    w = deepest(w);
    return w && w->isVisible() && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void moveTo(QWidget* target, QWidget* panel) { attempt(target, panel, showTurns); }

void reveal(QWidget* w) {
    if (!w) return;
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->currentIndex().isValid())
        view->scrollTo(view->currentIndex());
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
        // An area that never scrolls sideways (its bar always off) keeps its place across.
        QScrollBar* across = area->horizontalScrollBar();
        const int x = across->value();
        // The whole control, not only its text cursor (what ensureWidgetVisible keeps in view of
        // a text field), with a little room around it.
        const QRect box(w->mapTo(area->widget(), QPoint()), w->size());
        const QPoint centre = box.center();
        area->ensureVisible(centre.x(), centre.y(), box.width() / 2 + 8, box.height() / 2 + 8);
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) across->setValue(x);
    }
}

bool outOfSight(const QWidget* w) {
    if (!w || !w->isVisible()) return false;
    QRect r = w->rect();
    QPoint offset;
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        offset += p->pos();
        r = (r.translated(offset) & p->parentWidget()->rect()).translated(-offset);
        if (r.isEmpty()) return true;
    }
    // Half of it cut away (80 px of a tall or wide one) reads as gone too.
    const auto enough = [](int whole) { return whole > 160 ? 80 : (whole + 1) / 2; };
    return r.height() < enough(w->height()) || r.width() < enough(w->width());
}

namespace {

bool compound(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w);
}

void collect(QWidget* w, QList<QWidget*>& out);

void collectLayout(QLayout* layout, QList<QWidget*>& out, QSet<QWidget*>& placed) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) {
            placed.insert(child);
            collect(child, out);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, out, placed);
        }
    }
}

void collect(QWidget* w, QList<QWidget*>& out) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()) out.append(w);
    if (compound(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return;
    QSet<QWidget*> placed;
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (scroll->widget()) collect(scroll->widget(), out);
        return;
    }
    if (QLayout* layout = w->layout()) collectLayout(layout, out, placed);
    QList<QWidget*> loose;
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !placed.contains(child) && !child->isWindow()) loose.append(child);
    }
    // Widgets placed by hand (no layout) read from top to bottom, then left to right.
    if (!w->layout())
        std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
            const QPoint pa = a->pos(), pb = b->pos();
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
    for (QWidget* child : loose) collect(child, out);
}

// Whether the window's chain already visits `order` in that order.
bool inOrder(const QList<QWidget*>& order) {
    const QSet<QWidget*> members(order.begin(), order.end());
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget* w = order[i - 1]->nextInFocusChain();
        for (int guard = 0; w && !members.contains(w) && guard < 100000; ++guard)
            w = w->nextInFocusChain();
        if (w != order[i]) return false;
    }
    return true;
}

// Keeps every window's controls in reading order (see keepReadingOrder).
class ReadingOrder : public QObject {
public:
    static ReadingOrder& instance() {
        static auto* one = new ReadingOrder;
        return *one;
    }
    void watch(QWidget* root) {
        if (!root || m_roots.contains(root)) return;
        m_roots.append(root);
        if (!m_filtering) {
            qApp->installEventFilter(this);
            m_filtering = true;
        }
        schedule(root);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ChildAdded || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        for (const QPointer<QWidget>& root : std::as_const(m_roots))
            if (root && (root == w || root->isAncestorOf(w))) schedule(root);
        return false;
    }

private:
    ReadingOrder() : QObject(qApp) {}
    void schedule(QWidget* root) {
        if (m_pending.contains(root)) return;
        m_pending.append(root);
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<QWidget>(root)] {
                m_pending.removeAll(guard);
                m_pending.removeAll(nullptr);
                m_roots.removeAll(nullptr);
                if (guard) orderByLayout(guard);
            },
            Qt::QueuedConnection);
    }

    QList<QPointer<QWidget>> m_roots;
    QList<QPointer<QWidget>> m_pending;
    bool m_filtering = false;
};

}  // namespace

void orderByLayout(QWidget* root) {
    if (!root) return;
    QList<QWidget*> order;
    collect(root, order);
    if (order.size() < 2 || inOrder(order)) return;
    // The first control takes the place of whichever of them comes first in the window's chain
    // now: after the last control before it that is not one of them.
    const QSet<QWidget*> members(order.begin(), order.end());
    QWidget* window = root->window();
    QWidget* anchor = nullptr;
    int guard = 0;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && guard < 100000;
         w = w->nextInFocusChain(), ++guard) {
        if (members.contains(w)) break;
        if (w->focusPolicy() != Qt::NoFocus && !root->isAncestorOf(w)) anchor = w;
    }
    if (anchor) QWidget::setTabOrder(anchor, order.first());
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void keepReadingOrder(QWidget* root) { ReadingOrder::instance().watch(root); }

int Pieces::current(bool focused, int count) const {
    if (!focused || count <= 0) return -1;
    return std::clamp(m_current, 0, count - 1);
}

void Pieces::focusIn(Qt::FocusReason reason, int count) {
    if (reason == Qt::TabFocusReason)
        m_current = 0;
    else if (reason == Qt::BacktabFocusReason)
        m_current = std::max(0, count - 1);
    else
        m_current = std::clamp(m_current, 0, std::max(0, count - 1));
}

bool Pieces::tab(QWidget* owner, bool next, int count, const std::function<bool(bool)>& leave) {
    const int to = std::clamp(m_current, 0, std::max(0, count - 1)) + (next ? 1 : -1);
    if (owner->hasFocus() && to >= 0 && to < count) {
        m_current = to;
        owner->update();
        return true;
    }
    const bool moved = leave(next);
    if (owner->hasFocus()) {
        focusIn(next ? Qt::TabFocusReason : Qt::BacktabFocusReason, count);
        owner->update();
    }
    return moved;
}

void Pieces::set(int piece, int count) { m_current = std::clamp(piece, 0, std::max(0, count - 1)); }

}  // namespace zavora::Focus
