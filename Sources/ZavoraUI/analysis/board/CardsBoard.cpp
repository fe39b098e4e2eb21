// The card board (see CardsBoard.h).
#include "ZavoraUI/analysis/board/CardsBoard.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "ZavoraUI/analysis/board/BoardRules.h"
#include "ZavoraUI/analysis/board/DropZone.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"
#include "analysis/layout/LayoutSaves.h"

namespace zavora {

namespace {

// Scrolls `bar` the least that shows the span from `first` to `last` (content pixels) in a view
// `size` long; a span longer than the view shows from its start.
void reveal(QScrollBar* bar, int first, int last, int size) {
    int value = bar->value();
    if (last >= value + size) value = last - size + 1;
    if (first < value) value = first;
    bar->setValue(value);
}

// Sideways, the view starts where no card is cut on its left: at the left edge of the cards it
// would cut, as long as the card just added (`added`) still shows; else at that card's left edge.
void startOnACard(QScrollBar* bar, const QList<CardTile*>& tiles, const QRect& added, int size) {
    int value = bar->value();
    for (bool moved = true; moved;) {
        moved = false;
        for (const CardTile* tile : tiles) {
            const QRect r = tile->geometry();
            if (r.left() < value && r.right() >= value) {
                value = r.left();
                moved = true;
            }
        }
    }
    if (added.left() >= value + size) value = added.left();
    bar->setValue(value);
}

// A placement rectangle on whole pixels; neighbours share their rounded edges, so no gap opens.
QRect pixels(const BoardRect& r) {
    const int left = int(std::lround(r.x));
    const int top = int(std::lround(r.y));
    const int right = int(std::lround(r.x + r.width));
    const int bottom = int(std::lround(r.y + r.height));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Removes a widget now from sight and later from memory.
void retire(QWidget* w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
}

}  // namespace

// ---- CardTile

CardTile::CardTile(Content content, QWidget* parent)
    : QWidget(parent), m_content(std::move(content)) {
    // The card's view fills the tile and draws the card itself; the tile draws nothing.
    setAttribute(Qt::WA_NoSystemBackground);
}

void CardTile::setCard(const AnalysisCard& card) {
    m_card = card;
    if (card.minimized) {
        if (!m_minimized) m_minimized = m_content(card, this);
        if (m_full) m_full->hide();
        if (m_minimized) {
            m_minimized->setGeometry(rect());
            m_minimized->show();
        }
    } else {
        if (!m_full) m_full = m_content(card, this);
        if (m_minimized) {
            retire(m_minimized);
            m_minimized = nullptr;
        }
        if (m_full) {
            m_full->setGeometry(rect());
            m_full->show();
        }
    }
}

QWidget* CardTile::view() const { return m_card.minimized ? m_minimized : m_full; }

void CardTile::setLiveResize(bool on) {
    if (on == liveResize()) return;
    if (on) {
        m_liveFrom = size();
        return;
    }
    const bool resized = *m_liveFrom != size();
    m_liveFrom.reset();
    // What was shown from a cache during the drag is drawn again at the size it ended with.
    if (!resized) return;
    update();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
}

bool CardTile::liveResize(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (const auto* tile = qobject_cast<const CardTile*>(w)) return tile->liveResize();
    }
    return false;
}

void CardTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (QWidget* v = view()) v->setGeometry(rect());
}

// ---- BoardDivider

BoardDivider::BoardDivider(AnalysisLayout& layout, QWidget* parent)
    : QWidget(parent), m_layout(&layout) {
    setToolTip(help);
    setAccessibleName(QStringLiteral("Divisor entre cartões"));
}

void BoardDivider::setDivider(const BoardPlacement::Divider& divider) {
    m_divider = divider;
    setCursor(divider.vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
    setGeometry(pixels(divider.rect));
}

void BoardDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = Palette::of(this).secondaryText();
    c.setAlphaF(float(c.alphaF() * (m_start ? 0.8 : 0.35)));
    const QSizeF cap = m_divider.vertical ? QSizeF(36, 3) : QSizeF(3, 36);
    const QRectF r(QPointF(width() / 2.0 - cap.width() / 2, height() / 2.0 - cap.height() / 2),
                   cap);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, 1.5, 1.5);
}

void BoardDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_layout) return;
    m_pressed = m_divider;
    m_start = m_divider.lengths;
    m_from = event->globalPosition();
    holdLayoutSaves(*m_layout);
    update();
    emit dragStarted();
}

void BoardDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_start || !m_pressed || !m_layout) return;
    // The whole travel is applied to the lengths of the start every time, so back-and-forth
    // movements end where the pointer ends.
    m_layout->drag(*m_pressed, *m_start,
                   BoardRules::travel(*m_pressed, m_from, event->globalPosition()));
}

void BoardDivider::mouseReleaseEvent(QMouseEvent*) { end(); }

void BoardDivider::end() {
    if (!m_start) return;
    m_start.reset();
    m_pressed.reset();
    if (m_layout) releaseLayoutSaves(*m_layout);
    update();
    emit dragEnded();
}

void BoardDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_layout) return;
    m_layout->equalize(m_divider);
}

// ---- CardsBoard

CardsBoard::CardsBoard(AnalysisLayout& layout, CardTile::Content content,
                       LayoutNode::LeastSize least, QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_content(std::move(content)), m_least(std::move(least)) {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    m_scroll->viewport()->installEventFilter(this);

    m_empty = new QLabel(emptyText, this);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Fonts::sans(Fonts::body));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->hide();

    connect(&layout, &AnalysisLayout::viewsChanged, this, &CardsBoard::place);
    connect(&layout, &AnalysisLayout::currentChanged, this, &CardsBoard::place);
    connect(&layout, &AnalysisLayout::draggingChanged, this, &CardsBoard::place);
    place();
}

CardsBoard::~CardsBoard() {
    // A divider drag cut short by the board going away still writes what it changed.
    for (BoardDivider* d : std::as_const(m_dividers)) {
        if (d->dragging() && m_layout) releaseLayoutSaves(*m_layout);
    }
}

QList<CardTile*> CardsBoard::tiles() const { return m_tiles.values(); }
QList<BoardDivider*> CardsBoard::dividers() const { return m_dividers.values(); }

QList<DropZone*> CardsBoard::zones() const {
    QList<DropZone*> out = m_cardZones.values();
    out += m_edgeZones;
    return out;
}

QRect CardsBoard::boardRect() const { return m_scroll->geometry(); }
bool CardsBoard::showsEmptyText() const { return !m_empty->isHidden(); }

void CardsBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool CardsBoard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void CardsBoard::place() {
    if (m_placing || !m_layout) return;
    m_placing = true;
    const int m = int(BoardRules::margin);
    m_scroll->setGeometry(rect().adjusted(m, m, -m, -m));
    // Scrolling, with its bar, only along an axis where the view's least size does not fit (every
    // card at the least size it works at).
    const std::optional<LayoutNode>& root = m_layout->view().root;
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                   m_scroll->verticalScrollBar());
    const BoardRules::Scrolling scrolling =
        BoardRules::scrolling(root, QSizeF(m_scroll->size()), bar, m_least);
    m_scrolls = scrolling.vertical;
    m_scrollsSideways = scrolling.sideways;
    m_scroll->setVerticalScrollBarPolicy(m_scrolls ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(m_scrollsSideways ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
    // The room the bars left, as the scroll area gives it (whole pixels).
    const double w = m_scrollsSideways ? scrolling.width : m_scroll->viewport()->width();
    const double height = m_scrolls ? scrolling.height : m_scroll->viewport()->height();
    m_canvas->resize(int(std::ceil(w)), int(std::ceil(height)));
    const BoardPlacement placement(root, w, height, m_least);

    QHash<QUuid, CardTile*> kept;
    // A card added to cards already on the board: where the board scrolls, it is brought into
    // view (a new card placed off to the side would otherwise go unseen).
    CardTile* added = nullptr;
    int built = 0;
    const bool hadCards = !m_tiles.isEmpty();
    for (const auto& [card, rect] : placement.cards) {
        CardTile* tile = m_tiles.take(card.id);
        if (!tile) {
            tile = new CardTile(m_content, m_canvas);
            added = tile;
            ++built;
        }
        tile->setGeometry(pixels(rect));
        tile->setCard(card);
        tile->show();
        kept.insert(card.id, tile);
    }
    for (CardTile* gone : std::as_const(m_tiles)) retire(gone);
    m_tiles = kept;
    if (hadCards && built == 1 && (m_scrolls || m_scrollsSideways)) {
        const QRect at = added->geometry();
        reveal(m_scroll->horizontalScrollBar(), at.left(), at.right(),
               m_scroll->viewport()->width());
        startOnACard(m_scroll->horizontalScrollBar(), m_tiles.values(), at,
                     m_scroll->viewport()->width());
        reveal(m_scroll->verticalScrollBar(), at.top(), at.bottom(),
               m_scroll->viewport()->height());
    }

    QHash<QString, BoardDivider*> dividers;
    for (const BoardPlacement::Divider& d : placement.dividers) {
        BoardDivider* view = m_dividers.take(d.id());
        if (!view) {
            view = new BoardDivider(*m_layout, m_canvas);
            connect(view, &BoardDivider::dragStarted, this, [this] { setLiveResize(true); });
            connect(view, &BoardDivider::dragEnded, this, [this] { setLiveResize(false); });
        }
        view->setDivider(d);
        view->show();
        view->raise();
        dividers.insert(d.id(), view);
    }
    for (BoardDivider* gone : std::as_const(m_dividers)) {
        if (gone->dragging()) {
            releaseLayoutSaves(*m_layout);
            setLiveResize(false);
        }
        retire(gone);
    }
    m_dividers = dividers;

    placeZones(placement);
    m_empty->setGeometry(rect());
    m_empty->setVisible(placement.cards.empty());
    m_placing = false;
}

void CardsBoard::setLiveResize(bool on) {
    for (CardTile* tile : std::as_const(m_tiles)) tile->setLiveResize(on);
}

void CardsBoard::clearZones() {
    for (DropZone* z : std::as_const(m_cardZones)) retire(z);
    for (DropZone* z : std::as_const(m_edgeZones)) retire(z);
    m_cardZones.clear();
    m_edgeZones.clear();
}

void CardsBoard::placeZones(const BoardPlacement& placement) {
    const std::optional<QUuid> dragging = m_layout->dragging();
    if (!dragging) {
        clearZones();
        return;
    }
    QHash<QUuid, DropZone*> zones;
    for (const auto& [card, rect] : placement.cards) {
        if (card.id == *dragging) continue;
        DropZone* zone = m_cardZones.take(card.id);
        if (!zone) zone = new DropZone(*m_layout, card.id, m_canvas);
        zone->setGeometry(pixels(rect));
        zone->show();
        zone->raise();
        zones.insert(card.id, zone);
    }
    for (DropZone* gone : std::as_const(m_cardZones)) retire(gone);
    m_cardZones = zones;

    const bool edges = BoardRules::offersEdges(true, placement.cards.size());
    if (!edges) {
        for (DropZone* z : std::as_const(m_edgeZones)) retire(z);
        m_edgeZones.clear();
        return;
    }
    const std::vector<BoardRules::EdgeStrip> strips = BoardRules::edgeStrips(QRectF(boardRect()));
    if (m_edgeZones.isEmpty()) {
        for (const BoardRules::EdgeStrip& s : strips)
            m_edgeZones.append(new DropZone(*m_layout, s.side, this));
    }
    for (std::size_t i = 0; i < strips.size(); ++i) {
        DropZone* z = m_edgeZones.at(qsizetype(i));
        z->setGeometry(strips[i].rect.toRect());
        z->show();
        z->raise();
    }
}

}  // namespace zavora
