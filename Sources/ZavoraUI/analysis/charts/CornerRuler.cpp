// The corner ruler (see header).
#include "ZavoraUI/analysis/charts/CornerRuler.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "analysis/model/AnalysisState.h"
#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

CornerRuler::CornerRuler(AnalysisState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setFixedHeight(rulerHeight);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Setores da pista"));
    for (auto signal : {&AnalysisState::segmentsChanged, &AnalysisState::cursorChanged,
                        &AnalysisState::rangeChanged, &AnalysisState::referenceChanged,
                        &AnalysisState::sessionsChanged, &AnalysisState::selectedChanged})
        connect(&state, signal, this, qOverload<>(&QWidget::update));
}

void CornerRuler::setByTime(bool byTime) {
    if (byTime == m_byTime) return;
    m_byTime = byTime;
    update();
}

AxisRange CornerRuler::stretch() const {
    return ChartMath::visible(m_state.range(), m_state.fullRange(m_byTime));
}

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
    for (const RulerGeometry::Block& b : blocks()) {
        const QRectF r(b.x0, 0, b.x1 - b.x0, height());
        if (b.active) p.fillRect(r, Palette::orange());
        p.setFont(b.active ? semibold : medium);
        // Small text on the accent: white falls short of 4.5:1 there, near-black reaches it.
        p.setPen(b.active ? QColor(0x1A, 0x1A, 0x1A) : palette.secondaryText());
        const QRectF text = r.adjusted(4, 0, -4, 0);
        const QString label =
            QFontMetricsF(p.font()).elidedText(b.label, Qt::ElideRight, std::max(0.0, text.width()));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignHCenter, label);
        if (b.separator) {
            p.setPen(QPen(rule, 1));
            const double x = std::floor(b.x1) - 0.5;
            p.drawLine(QPointF(x, 4), QPointF(x, height() - 4));
        }
    }
}

void CornerRuler::mouseMoveEvent(QMouseEvent* event) {
    const AxisRange s = stretch();
    if (const auto c = RulerGeometry::hover(event->position().x(), width(), s.lower, s.upper,
                                            m_state.playingCard().has_value()))
        m_state.setCursor(*c);
}

void CornerRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto all = blocks();
    if (const RulerGeometry::Block* b = RulerGeometry::at(all, event->position().x())) rename(*b);
}

void CornerRuler::rename(const RulerGeometry::Block& block) {
    if (m_rename) m_rename->cancel();
    const int sector = block.sector;
    QString name;
    for (const AnalysisSegment& s : m_state.segments())
        if (s.index == sector) name = s.name;
    m_renaming = sector;
    auto* view = new SectorRenameView(sector + 1, name, this);
    m_rename = view;
    connect(view, &SectorRenameView::saved, this, [this, sector](const QString& text) {
        m_renaming.reset();
        m_state.renameSector(sector, text);
    });
    connect(view, &SectorRenameView::cancelled, this, [this] { m_renaming.reset(); });
    const QRect anchor(mapToGlobal(QPoint(int(block.x0), 0)),
                       QSize(std::max(1, int(block.x1 - block.x0)), height()));
    view->popUp(anchor);
}

bool CornerRuler::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto all = blocks();
        if (const RulerGeometry::Block* b = RulerGeometry::at(all, help->pos().x()))
            QToolTip::showText(help->globalPos(), b->help, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace zavora
