// The keyboard over painted pieces and their accessible children (see PaintedPieces.h). The
// children are made when asked for, one per index, and live as long as the widget's interface;
// one whose index is past the pieces drawn now is invalid until pieces come back.
#include "ZavoraUI/kit/PaintedPieces.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>

namespace zavora {

namespace {

// Lets the keyboard and assistive technology operate shapes that are only painted, with no widget
// of their own. Subclasses supply the count, rectangles, names and press action, and everything
// here asks for them afresh because the count may change between calls. The current piece lives in
// `m_pieces`; key, Tab and focus handlers update it, then repaint or announce it. On the
// accessible side `PiecesInterface` stands for the widget and makes a `PieceInterface` for an
// index on first request, remembering it by id. Both the keys and the accessible press end in
// `pressPiece`.
class PieceInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PieceInterface(PaintedPieces* owner, int piece) : m_owner(owner), m_piece(piece) {}

    // `m_owner` turns null when the widget is destroyed, and the index can fall outside a shrunken
    // count. With 5 pieces reduced to 3, children 3 and 4 are invalid, and they become valid again
    // if the count grows back.
    bool isValid() const override { return m_owner && m_piece < m_owner->pieceCount(); }
    // A piece has no QObject behind it; it is reached through its parent interface and its
    // registered id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_owner && m_owner->window() ? m_owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return m_owner->pieceName(m_piece);
        if (t == QAccessible::Description) return m_owner->pieceHelp(m_piece);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = m_owner->pieceRect(m_piece);
        // Accessible extents are in screen coordinates: the corner is mapped and the size is kept.
        return QRect(m_owner->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // A stale piece reports only that it is invalid, and the owner, which may be gone, is not
        // touched.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_owner->focusedPiece() == m_piece;
        s.disabled = !m_owner->isEnabled();
        s.invisible = !m_owner->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // A client can hold a piece for long, so its validity and the widget's enabled state are
        // checked at the moment of the press.
        if (isValid() && name == pressAction() && m_owner->isEnabled())
            m_owner->pressPiece(m_piece);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PaintedPieces> m_owner;
    int m_piece;
};

class PiecesInterface : public QAccessibleWidget {
public:
    explicit PiecesInterface(PaintedPieces* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
    // Registering gave the children to Qt's accessibility cache, so they are removed by id here;
    // otherwise they would stay registered after their parent interface is gone.
    ~PiecesInterface() override {
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return pieces()->pieceCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // `value` gives 0 for an index not asked for yet, and 0 is no registered id. Reusing the
        // child keeps its identity stable for a client that already holds it.
        if (const auto id = m_ids.value(index)) return QAccessible::accessibleInterface(id);
        auto* made = new PieceInterface(pieces(), index);
        // From here on the cache owns the object and only the id is kept. The map is mutable
        // because this happens inside a const query.
        m_ids.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        // A registered child whose index is past the current count is reported as not found, in
        // agreement with `child`.
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (it.value() == id && it.key() < childCount()) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates while `pieceRect` answers in the widget's. Where
        // pieces overlap, the lowest index wins.
        const QPoint local = pieces()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (pieces()->pieceRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int at = pieces()->focusedPiece();
        return at >= 0 ? child(at) : nullptr;
    }

private:
    PaintedPieces* pieces() const { return static_cast<PaintedPieces*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_ids;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt walks up the base class names, which is how concrete subclasses arrive here, since this
    // class itself is abstract.
    if (className == QLatin1String("zavora::PaintedPieces") && object && object->isWidgetType())
        return new PiecesInterface(static_cast<PaintedPieces*>(object));
    return nullptr;
}

}  // namespace

PaintedPieces::PaintedPieces(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
}

int PaintedPieces::focusedPiece() const { return m_pieces.current(hasFocus(), pieceCount()); }

void PaintedPieces::choosePiece(int piece) {
    // The choice must be stored before `announce`, which reads the current piece back. From the
    // arrow keys `piece` may lie one step outside the range, so the count goes along with it.
    m_pieces.set(piece, pieceCount());
    update();
    announce();
}

// Sends a focus event for the current piece's own interface, not the widget's. Nothing is sent
// without keyboard focus or while no accessibility client is active, which also avoids making
// children nobody asked for.
void PaintedPieces::announce() {
    // A screen reader follows the keyboard from piece to piece.
    if (!hasFocus() || !QAccessible::isActive()) return;
    const int at = focusedPiece();
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* piece = self && at >= 0 ? self->child(at) : nullptr;
    if (!piece) return;
    QAccessibleEvent event(piece, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void PaintedPieces::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The reason tells how focus arrived, for instance by Tab, Shift+Tab or a click. The position
    // is settled before the repaint and the announcement, which both depend on it.
    m_pieces.focusIn(event->reason(), pieceCount());
    update();
    announce();
}

void PaintedPieces::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints so that a ring drawn round the focused piece goes away with the focus.
    update();
}

bool PaintedPieces::focusNextPrevChild(bool next) {
    // The callback is the ordinary move to another widget. Naming `QWidget` explicitly bypasses
    // this override, which would otherwise call itself.
    const bool moved = m_pieces.tab(this, next, pieceCount(),
                                    [this](bool n) { return QWidget::focusNextPrevChild(n); });
    // If the focus has left the widget, `announce` finds no focus and stays silent.
    announce();
    return moved;
}

void PaintedPieces::keyPressEvent(QKeyEvent* event) {
    const int count = pieceCount();
    const int at = m_pieces.current(hasFocus(), count);
    const int key = event->key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With no current piece the key does nothing, yet it still counts as handled and does
            // not reach the parent.
            if (at >= 0) pressPiece(at);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Left to the base class, the key is ignored and passes on to the parent, such as a
            // scroll area.
            if (!m_vertical) break;
            [[fallthrough]];
        case Qt::Key_Left:
        case Qt::Key_Right:
            // From piece 2, Right or Down asks for 3 and Left or Up for 1.
            if (at >= 0) choosePiece(at + (key == Qt::Key_Right || key == Qt::Key_Down ? 1 : -1));
            return;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zavora
