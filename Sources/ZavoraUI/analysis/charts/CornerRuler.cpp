// The corner ruler (see header).
#include "ZavoraUI/analysis/charts/CornerRuler.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

CornerRuler::CornerRuler(AnalysisState& state, QWidget* parent)
    : PaintedPieces(parent), m_state(state) {
    setFixedHeight(rulerHeight);
    // Without tracking, moves would arrive only while a button is held, and hovering could not
    // move the cursor.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Setores da pista"));
    // These signals can change the blocks, their names or the stretch shown, so they repaint
    // without comparing. The empty qOverload picks the update() that takes no arguments.
    for (auto signal : {&AnalysisState::segmentsChanged, &AnalysisState::rangeChanged,
                        &AnalysisState::referenceChanged, &AnalysisState::sessionsChanged,
                        &AnalysisState::selectedChanged})
        connect(&state, signal, this, qOverload<>(&QWidget::update));
    connect(&state, &AnalysisState::cursorChanged, this, &CornerRuler::cursorMoved);
}

namespace {
// Positions of the lit blocks, in a form that paintEvent can keep and cursorMoved can compare.
std::vector<int> litOf(const std::vector<RulerGeometry::Block>& blocks) {
    std::vector<int> out;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].active) out.push_back(int(i));
    return out;
}
}  // namespace

// With block 2 lit, a move inside it gives {2} again and paints nothing, while a move into block 3
// gives {3} and repaints. A hidden ruler can skip this, since showing it paints it afresh. Before
// the first paint m_lit is empty and an update is asked for.
void CornerRuler::cursorMoved() {
    if (!isVisible()) return;
    if (!m_lit || *m_lit != litOf(blocks())) update();
}

void CornerRuler::setByTime(bool byTime) {
    if (byTime == m_byTime) return;
    m_byTime = byTime;
    update();
}

// The part of the axis shown, in the axis's current unit. Drawing and hovering both use it, so a
// pixel means the same position in each.
AxisRange CornerRuler::stretch() const {
    return ChartMath::visible(m_state.range(), m_state.fullRange(m_byTime));
}

// Computed anew on each call from the current state, with nothing cached. Segment bounds go from
// metres to the axis through toAxis, while the cursor goes the other way, from the axis to metres.
// Without reference times toAxis leaves the metres unchanged.
std::vector<RulerGeometry::Block> CornerRuler::blocks() const {
    const AxisRange s = stretch();
    const LapTrace* ref = m_state.reference() ? m_state.traceRef(*m_state.reference()) : nullptr;
    const bool timed = m_byTime && ref && !ref->time.empty();
    const auto toAxis = [&](double m) { return timed ? ref->timeAtDistance(m) : m; };
    std::optional<double> metres;
    if (const auto c = m_state.cursor()) {
        metres = *c;
        if (m_byTime && ref && !ref->distance.empty() && !ref->time.empty()) {
            const qsizetype i = ref->indexAtTime(*c);
            // The index comes from the times, and the distances may be fewer: index 120 with 100
            // distances reads position 99.
            metres = ref->distance[std::size_t(std::min(i, qsizetype(ref->distance.size()) - 1))];
        }
    }
    return RulerGeometry::blocks(m_state.segments(), s.lower, s.upper, width(), toAxis, metres);
}

void CornerRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette palette = Palette::of(this);
    QColor strip = palette.primaryText();
    strip.setAlphaF(0.06f);
    p.fillRect(rect(), strip);
    const QFont medium = Fonts::sans(Fonts::small, QFont::Medium);
    const QFont semibold = Fonts::sans(Fonts::small, QFont::DemiBold);
    QColor rule = palette.primaryText();
    rule.setAlphaF(0.18f);
    const std::vector<RulerGeometry::Block> all = blocks();
    // Taken from the very blocks drawn below, so cursorMoved compares against what is on the
    // screen.
    m_lit = litOf(all);
    for (const RulerGeometry::Block& b : all) {
        const QRectF r(b.x0, 0, b.x1 - b.x0, height());
        if (b.active) p.fillRect(r, Palette::orange());
        p.setFont(b.active ? semibold : medium);
        // Small text on the accent: white falls short of 4.5:1 there, near-black reaches it.
        p.setPen(b.active ? QColor(0x1A, 0x1A, 0x1A) : palette.secondaryText());
        const QRectF text = r.adjusted(4, 0, -4, 0);
        // A block narrower than the 8 pixels of padding gives a negative width, so a block of 6
        // would give -2; it is raised to 0 before eliding.
        const QString label =
            QFontMetricsF(p.font()).elidedText(b.label, Qt::ElideRight, std::max(0.0, text.width()));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignHCenter, label);
        if (b.separator) {
            p.setPen(QPen(rule, 1));
            // Puts the 1-px line in the middle of the last whole pixel column of the block: x1 =
            // 120.7 gives 119.5.
            const double x = std::floor(b.x1) - 0.5;
            p.drawLine(QPointF(x, 4), QPointF(x, height() - 4));
        }
    }
    // The focused piece counts sectors, not blocks, so it needs this list. The ring is drawn after
    // all the blocks so that a neighbour's fill cannot cover it, and the index is checked because
    // the sectors may have become fewer.
    const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
    if (const int at = focusedPiece(); at >= 0 && at < int(sectors.size())) {
        const RulerGeometry::Block& b = sectors[std::size_t(at)];
        // On a lit block the ring takes the block's text colour.
        const QRectF r(std::floor(b.x0), 0, std::ceil(b.x1) - std::floor(b.x0), height());
        if (b.active)
            Paint::focusRing(p, r, 4, QColor(0x1A, 0x1A, 0x1A));
        else
            Paint::focusRing(p, r, 4, palette);
    }
}

// Its order gives the piece numbers used by the focus, the names and the presses. Blocks of
// segments A, B, C, A give the pieces A, B, C, with the first A standing for both.
std::vector<RulerGeometry::Block> CornerRuler::sectorBlocks() const {
    std::vector<RulerGeometry::Block> out;
    for (const RulerGeometry::Block& b : blocks()) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const RulerGeometry::Block& o) {
            return o.segment == b.segment;
        });
        if (!seen) out.push_back(b);
    }
    return out;
}

QRect CornerRuler::pieceRect(int piece) const {
    const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
    if (piece < 0 || piece >= int(sectors.size())) return {};
    const RulerGeometry::Block& b = sectors[std::size_t(piece)];
    // Rounds outwards so the whole block is inside: 10.4 to 50.2 becomes x = 10 with a width of
    // 41.
    return QRect(int(std::floor(b.x0)), 0, int(std::ceil(b.x1) - std::floor(b.x0)), height());
}

// The sectors are worked out again on each call, so a piece number obtained earlier may be out of
// range by now and then gives an empty name.
QString CornerRuler::pieceName(int piece) const {
    const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
    if (piece < 0 || piece >= int(sectors.size())) return {};
    return SectorRenameView::shownName(m_state, sectors[std::size_t(piece)].sector);
}

QString CornerRuler::pieceHelp(int piece) const {
    const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
    if (piece < 0 || piece >= int(sectors.size())) return {};
    return sectors[std::size_t(piece)].help;
}

void CornerRuler::pressPiece(int piece) {
    const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
    if (piece >= 0 && piece < int(sectors.size())) rename(sectors[std::size_t(piece)]);
}

void CornerRuler::mouseMoveEvent(QMouseEvent* event) {
    const AxisRange s = stretch();
    // An empty result from hover leaves the cursor where it is; whether a card is playing is
    // passed in for that decision.
    if (const auto c = RulerGeometry::hover(event->position().x(), width(), s.lower, s.upper,
                                            m_state.playingCard().has_value()))
        m_state.setCursor(*c);
}

void CornerRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    // The blocks need a name of their own because b points into them and is used until the end.
    const auto all = blocks();
    if (const RulerGeometry::Block* b = RulerGeometry::at(all, event->position().x())) {
        // The keyboard goes on from the sector clicked.
        const std::vector<RulerGeometry::Block> sectors = sectorBlocks();
        // Matched by segment, so a click on the second part of a cut sector chooses the piece of
        // its first part, while rename still gets the block clicked and puts the popup there.
        for (std::size_t i = 0; i < sectors.size(); ++i)
            if (sectors[i].segment == b->segment) choosePiece(int(i));
        rename(*b);
    }
}

void CornerRuler::rename(const RulerGeometry::Block& block) {
    // Must come before m_renaming is set, because the handler for cancelled empties it and would
    // wipe the new sector. The QPointer turns null once a popup is deleted, which keeps this check
    // valid.
    if (m_rename) m_rename->cancel();
    const int sector = block.sector;
    QString name;
    for (const AnalysisSegment& s : m_state.segments())
        if (s.index == sector) name = s.name;
    m_renaming = sector;
    // The popup counts from one more than the index, so sector 0 is passed as 1. The name stays
    // empty if no segment has this index.
    auto* view = new SectorRenameView(sector + 1, name, this);
    m_rename = view;
    // The sector is captured by value, since the block passed in may be gone by the time the popup
    // answers. m_renaming is emptied first, so whatever reacts to the new name finds no rename
    // under way.
    connect(view, &SectorRenameView::saved, this, [this, sector](const QString& text) {
        m_renaming.reset();
        m_state.renameSector(sector, text);
    });
    connect(view, &SectorRenameView::cancelled, this, [this] { m_renaming.reset(); });
    // The popup is placed in screen coordinates. A block 0.6 pixels wide truncates to 0 and is
    // given a width of 1, so the anchor is not empty.
    const QRect anchor(mapToGlobal(QPoint(int(block.x0), 0)),
                       QSize(std::max(1, int(block.x1 - block.x0)), height()));
    view->popUp(anchor);
}

bool CornerRuler::event(QEvent* event) {
    // The tip depends on the block under the pointer, so it is looked up here instead of being set
    // once for the widget. Where there is no block, a tip still open is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto all = blocks();
        if (const RulerGeometry::Block* b = RulerGeometry::at(all, help->pos().x()))
            QToolTip::showText(help->globalPos(), b->help, this);
        else
            QToolTip::hideText();
        return true;
    }
    return PaintedPieces::event(event);
}

}  // namespace zavora
