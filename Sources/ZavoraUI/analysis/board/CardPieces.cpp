// The card header pieces and the minimised strip (see CardPieces.h).
#include "ZavoraUI/analysis/board/CardPieces.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "ZavoraUI/analysis/board/BoardRules.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"

namespace zavora {

std::function<Qt::DropAction(QDrag&)> CardGrip::runDrag = [](QDrag& drag) {
    return drag.exec(Qt::MoveAction);
};

CardGrip::CardGrip(AnalysisLayout& layout, const QUuid& card, AnalysisCard::Kind kind,
                   QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_card(card), m_kind(kind) {
    setToolTip(help);
    // Read as a button (Space takes the card up), not as a bare "filler".
    AccessibleRole::set(this, QAccessible::Button);
    announce();
    setCursor(Qt::OpenHandCursor);
    // Tab reaches the grip but a click does not focus it, so a mouse drag leaves the keyboard
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(18, 18);
}

void CardGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    // Held by the keyboard: filled with the accent inside the focus ring, the lines in the text
    // colour that reads on it.
    QColor lines = pal.secondaryText();
    // Held wins over hovered: a held card under the pointer keeps the accent fill. The focus ring
    // is painted last so that neither fill covers it.
    if (m_held) {
        CardLook::paintItem(p, QRectF(rect()).adjusted(2, 2, -2, -2), Palette::orange());
        lines = Contrast::textOn(Palette::orange(), Fonts::label);
    } else if (m_hover) {
        CardLook::paintItem(p, QRectF(rect()), CardLook::soft(pal, 0.08));
    }
    Icons::paint(p, QRectF(3, 3, 12, 12), QStringLiteral("line.3.horizontal"), lines);
    if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()));
}

void CardGrip::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void CardGrip::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void CardGrip::mousePressEvent(QMouseEvent* event) {
    // The press only remembers its place; the drag waits until the pointer has moved far enough,
    // so a plain click never starts one.
    if (event->button() == Qt::LeftButton) m_pressed = event->position().toPoint();
}

void CardGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *m_pressed).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Cleared before the drag runs: begin() holds its own event loop, the release that ends the
    // drag may not reach this grip, and the grip may be gone when begin() returns. Nothing may
    // touch members after that call.
    m_pressed.reset();
    begin();
}

void CardGrip::mouseReleaseEvent(QMouseEvent*) { m_pressed.reset(); }

namespace {

// Keypad keys carry KeypadModifier, and so do the arrow keys on macOS; without this case they
// would count as modified and be ignored.
bool plain(const QKeyEvent* event) {
    return event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
}

bool takeOrPut(const QKeyEvent* event) {
    return plain(event) && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                            event->key() == Qt::Key_Enter);
}

}  // namespace

bool CardGrip::event(QEvent* event) {
    // The grip's keys before the window's shortcuts (Escape closing a panel, Return a default).
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then handles. Escape is claimed only while the card is held, so an idle
        // grip leaves it to the window.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (takeOrPut(key) || (m_held && plain(key) && key->key() == Qt::Key_Escape)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CardGrip::keyPressEvent(QKeyEvent* event) {
    // A drag is the mouse's: only the mouse ends it, so the keyboard never starts one; it takes
    // the card up instead.
    if (takeOrPut(event)) {
        if (m_held)
            putDown();
        else
            takeUp();
        event->accept();
        return;
    }
    if (m_held && plain(event) && event->key() == Qt::Key_Escape) {
        putBack();
        event->accept();
        return;
    }
    std::optional<LayoutSide> direction;
    // Arrows count only while the card is held; otherwise `direction` stays empty and the key goes
    // on to QWidget.
    if (m_held && plain(event)) {
        switch (event->key()) {
            case Qt::Key_Left:
                direction = LayoutSide::left;
                break;
            case Qt::Key_Right:
                direction = LayoutSide::right;
                break;
            case Qt::Key_Up:
                direction = LayoutSide::above;
                break;
            case Qt::Key_Down:
                direction = LayoutSide::below;
                break;
            default:
                break;
        }
    }
    if (direction) {
        step(*direction);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CardGrip::focusOutEvent(QFocusEvent* event) {
    // Leaving the grip puts the card down where it is (a move of its own may take the focus away
    // for a moment: the grip takes it back).
    if (m_held && !m_stepping) putDown();
    QWidget::focusOutEvent(event);
}

void CardGrip::takeUp() {
    if (!m_layout || !m_layout->card(m_card)) return;
    // Keeps the view's whole tree, not just the card's place, so putBack can undo any number of
    // steps in one edit.
    m_held = Held{m_layout->viewIndex(), m_layout->view().root};
    announce();
    update();
}

void CardGrip::putDown() {
    m_held.reset();
    announce();
    update();
}

void CardGrip::putBack() {
    // Copied first because putDown() empties `m_held`.
    const std::optional<Held> held = m_held;
    putDown();
    // When another view is showing by now, the card is only put down and no tree is changed.
    if (!held || !m_layout || m_layout->viewIndex() != held->view) return;
    // Nothing moved since the card was taken up, so the model is spared an edit.
    if (m_layout->view().root == held->root) return;
    // Setting the views may rebuild the board and destroy this grip, so the focus is taken back
    // only if it is still there.
    QPointer<CardGrip> self(this);
    AnalysisViews views = m_layout->views();
    views[held->view].root = held->root;
    m_layout->setViews(views);
    if (self && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
}

// Runs at construction and after each change of `m_held`, so that the accessible texts follow the
// state.
void CardGrip::announce() {
    if (m_held) {
        setAccessibleName(QStringLiteral("Cartão ") + kindTitle(m_kind) +
                          QStringLiteral(" levantado"));
        setAccessibleDescription(heldHelp + QStringLiteral("."));
    } else {
        setAccessibleName(QStringLiteral("Mover o cartão ") + kindTitle(m_kind));
        setAccessibleDescription(help + QStringLiteral(". ") + keysHelp + QStringLiteral("."));
    }
}

namespace {

// The tile of the board nearest beyond `side` of `own` that lies across from it (overlapping it
// along the other axis); the largest overlap decides between equally near ones.
CardTile* neighbourOf(const CardTile* own, LayoutSide side, const QList<CardTile*>& tiles) {
    // Tile geometries compare directly because step() passes only children of one parent.
    const QRect o = own->geometry();
    const bool sideways = side == LayoutSide::left || side == LayoutSide::right;
    CardTile* best = nullptr;
    int bestGap = 0;
    int bestOverlap = 0;
    for (CardTile* t : tiles) {
        if (t == own || t->isHidden()) continue;
        const QRect r = t->geometry();
        // QRect's bottom is top + height - 1, so this is one less than the shared pixels: rows 0
        // to 99 and 50 to 149 give 99 - 50 = 49. Tiles that share a single row or column give 0
        // and are skipped.
        const int overlap = sideways
                                ? std::min(o.bottom(), r.bottom()) - std::max(o.top(), r.top())
                                : std::min(o.right(), r.right()) - std::max(o.left(), r.left());
        if (overlap <= 0) continue;
        // The start value of -1 makes the centre, which has no gap, match no tile.
        int gap = -1;
        switch (side) {
            case LayoutSide::left:
                gap = o.left() - r.right();
                break;
            case LayoutSide::right:
                gap = r.left() - o.right();
                break;
            case LayoutSide::above:
                gap = o.top() - r.bottom();
                break;
            case LayoutSide::below:
                gap = r.top() - o.bottom();
                break;
            case LayoutSide::center:
                break;
        }
        // Tiles that overlap `own` or lie on its other side have no positive gap. Since QRect's
        // right is inclusive, a tile starting right after `own` has a gap of 1, not 0: one ending
        // at x = 299 and one starting at 300 are neighbours.
        if (gap <= 0) continue;
        if (!best || gap < bestGap || (gap == bestGap && overlap > bestOverlap)) {
            best = t;
            bestGap = gap;
            bestOverlap = overlap;
        }
    }
    return best;
}

}  // namespace

// Needs the grip to sit somewhere inside a CardTile whose siblings are the board's other tiles.
// Every check that can refuse the move comes before the layout is touched.
bool CardGrip::step(LayoutSide direction) {
    if (!m_layout || !m_layout->card(m_card) || direction == LayoutSide::center) return false;
    CardTile* own = nullptr;
    // Climbs through the card's header and view until the first ancestor that is a CardTile.
    for (QWidget* w = parentWidget(); w && !own; w = w->parentWidget())
        own = qobject_cast<CardTile*>(w);
    if (!own || !own->parentWidget()) return false;
    const QList<CardTile*> tiles =
        own->parentWidget()->findChildren<CardTile*>(Qt::FindDirectChildrenOnly);
    // Hidden tiles count here, though neighbourOf skips them; with only hidden ones beside it the
    // card goes to the board's edge.
    if (tiles.size() < 2) return false;
    // The move may destroy this grip, so the layout and the id are held in locals and `self` tells
    // whether members may still be used.
    QPointer<CardGrip> self(this);
    QPointer<AnalysisLayout> layout = m_layout;
    const QUuid card = m_card;
    // Set before the move, so that a focus loss during it does not make focusOutEvent put the card
    // down.
    m_stepping = true;
    if (CardTile* next = neighbourOf(own, direction, tiles))
        layout->move(card, direction, next->card().id);
    else
        layout->move(card, direction);
    // The move was made even though the grip is gone, hence true.
    if (!self) return true;
    m_stepping = false;
    // The board keeps the card's view where it moves: the keyboard stays on this grip.
    if (isVisible()) setFocus(Qt::OtherFocusReason);
    // focusOutEvent was silenced during the move, so a focus that could not be taken back must end
    // the hold here; otherwise the card would stay held with no keyboard on it.
    if (!hasFocus() && m_held) putDown();
    return true;
}

QPixmap CardGrip::preview() const {
    const QFont font = Fonts::sans(Fonts::label, QFont::DemiBold);
    const QFontMetrics fm(font);
    const QString title = kindTitle(m_kind);
    const qreal dpr = devicePixelRatioF();
    const QSize size(fm.horizontalAdvance(title) + 12, fm.height() + 12);
    // `size` is in logical pixels and the pixmap in device pixels: a 72 × 28 picture at a ratio of
    // 2 is stored as 144 × 56 and still drawn with logical coordinates.
    QPixmap pix(size * dpr);
    pix.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined; the clear fill also keeps the corners outside the
    // rounded frame transparent.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    const Palette pal = Palette::of(this);
    CardLook::paintGroup(p, QRectF(QPointF(0, 0), QSizeF(size)), pal);
    p.setFont(font);
    p.setPen(pal.primaryText());
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, title);
    return pix;
}

void CardGrip::begin() {
    if (!m_layout || !m_layout->card(m_card)) return;
    QPointer<AnalysisLayout> layout = m_layout;
    const QUuid card = m_card;
    // The mark is set before the drag's loop starts, since the board shows its drop zones by it
    // while the drag runs.
    layout->setDragging(card);
    // The drag belongs to the layout model: a drop may rebuild the card this grip is in.
    auto* drag = new QDrag(layout.data());
    drag->setPixmap(preview());
    auto* mime = new QMimeData;
    mime->setText(BoardRules::dragText(card));
    // The drag takes ownership of the mime data.
    drag->setMimeData(mime);
    // The drag's own loop runs until the drop or the cancel; this grip may be gone after it (a
    // drop can close or rebuild its card), so nothing of `this` is touched afterwards.
    QPointer<QDrag> guard(drag);
    runDrag(*drag);
    // The drag is a child of the layout: if the layout is destroyed during the loop, the drag goes
    // with it and the guard reads null.
    if (guard) guard->deleteLater();
    // A drag that ended without a zone taking it leaves the mark: clear it.
    if (layout && layout->dragging() == card) layout->setDragging(std::nullopt);
}

CardControls::CardControls(AnalysisLayout& layout, const QUuid& card, bool minimized,
                           QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Both forms call the same toggle; `minimized` chooses only the icon and the help text.
    m_minimize =
        new IconButton(minimized ? QStringLiteral("chevron.down") : QStringLiteral("minus"),
                       minimized ? showHelp : minimizeHelp, this);
    m_minimize->setIconSize(12);
    m_close = new IconButton(QStringLiteral("xmark"), closeHelp, this);
    m_close->setIconSize(12);
    for (IconButton* b : {m_minimize, m_close}) {
        b->setFixedSize(20, 20);
        row->addWidget(b);
    }
    // The handlers hold a guarded pointer and the id by value, so a click after the layout is gone
    // does nothing.
    QPointer<AnalysisLayout> model(&layout);
    connect(m_minimize, &QAbstractButton::clicked, this, [model, card] {
        if (model) model->toggleMinimized(card);
    });
    connect(m_close, &QAbstractButton::clicked, this, [model, card] {
        if (model) model->close(card);
    });
}

// Both arrangements' children are built at once; arrange() shows the chevron or the controls by
// the width, so a resize across the limit needs no rebuilding.
MinimizedCard::MinimizedCard(AnalysisLayout& layout, const AnalysisCard& card, QWidget* parent)
    : QWidget(parent), m_title(kindTitle(card.kind)) {
    m_grip = new CardGrip(layout, card.id, card.kind, this);
    m_show = new IconButton(QStringLiteral("chevron.right"), CardControls::showHelp, this);
    m_show->setIconSize(12);
    m_show->setFixedSize(18, 18);
    QPointer<AnalysisLayout> model(&layout);
    const QUuid id = card.id;
    connect(m_show, &QAbstractButton::clicked, this, [model, id] {
        if (model) model->toggleMinimized(id);
    });
    m_controls = new CardControls(layout, card.id, true, this);
    setAccessibleName(m_title + QStringLiteral(" (minimizado)"));
    arrange();
}

void MinimizedCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void MinimizedCard::arrange() {
    // Exactly 60 px wide still lies flat; 59 stands upright.
    m_upright = width() < BoardRules::narrowStrip;
    m_show->setVisible(m_upright);
    m_controls->setVisible(!m_upright);
    const int w = width();
    if (m_upright) {
        // Upright, the two 18 px pieces are centred across the strip: the grip at y = 8, the
        // chevron below it at 8 + 18 + 10 = 36.
        m_grip->move((w - 18) / 2, 8);
        m_show->move((w - 18) / 2, 8 + 18 + 10);
    } else {
        const QSize c = m_controls->sizeHint();
        m_grip->move(10, (height() - 18) / 2);
        // The controls keep their preferred size, 10 px from the right edge; paintEvent reads this
        // geometry to know where the title must end.
        m_controls->setGeometry(w - 10 - c.width(), (height() - c.height()) / 2, c.width(),
                                c.height());
    }
    // The title is painted, not a child widget, so it needs a repaint when the arrangement
    // changes.
    update();
}

void MinimizedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    CardLook::paintGroup(p, QRectF(rect()), pal);
    p.setPen(pal.primaryText());
    if (m_upright) {
        // The title reads top to bottom in an 18 × 110 frame below the chevron.
        p.setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
        // The frame starts 10 px below the chevron: 8 + 18 + 10 + 18 + 10 = 64, and so ends at y =
        // 174.
        const QRectF frame(0, 8 + 18 + 10 + 18 + 10, width(), 110);
        p.save();
        p.translate(frame.center());
        p.rotate(90);
        // The origin is now the frame's centre and x runs down the strip, so the text's box is 110
        // long and 18 thick around it, and left alignment starts the title at the top.
        const QRectF text(-frame.height() / 2, -9, frame.height(), 18);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_title, Qt::ElideRight, int(frame.height())));
        p.restore();
        return;
    }
    p.setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    // The title starts 6 px after the grip, at x = 34, and ends 4 px before the controls. On a
    // strip too narrow for both, the room is held at 0 rather than going negative.
    const int left = 10 + 18 + 6;
    const int right = m_controls->geometry().left() - 4;
    p.drawText(QRect(left, 0, std::max(0, right - left), height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, std::max(0, right - left)));
}

}  // namespace zavora
