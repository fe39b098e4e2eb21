// The charts' axis labels (see header).
#include "ZavoraUI/analysis/charts/XAxis.h"

#include <QPainter>

#include "analysis/model/AnalysisState.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

XAxis::XAxis(AnalysisState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setFixedHeight(axisHeight);
    for (auto signal : {&AnalysisState::rangeChanged, &AnalysisState::sessionsChanged,
                        &AnalysisState::selectedChanged, &AnalysisState::referenceChanged})
        connect(&state, signal, this, qOverload<>(&QWidget::update));
}

void XAxis::setByTime(bool byTime) {
    if (byTime == m_byTime) return;
    m_byTime = byTime;
    update();
}

QString XAxis::title() const {
    return m_byTime ? QStringLiteral("Tempo [s]") : QStringLiteral("Distância [m]");
}

void XAxis::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette palette = Palette::of(this);
    const AxisRange s = ChartMath::visible(m_state.range(), m_state.fullRange(m_byTime));
    // While a divider drag resizes the card, the charts show their plots as they were drawn: the
    // labels stay where they were laid out for them, cut at the new width, until the release
    // draws both again.
    if (!CardTile::liveResize(this) || m_laidWidth <= 0) m_laidWidth = width();
    const int laid = m_laidWidth;
    ChartMath::Frame f;
    f.width = laid;
    f.height = height();
    f.xLo = s.lower;
    f.xHi = s.upper;
    const std::vector<double> ticks = ChartMath::xTicks(s.lower, s.upper);
    const double step = ChartMath::stepOf(ticks);
    const QFont font = Fonts::mono(10);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(palette.secondaryText());
    double lastRight = -1e9;
    for (double t : ticks) {
        const QString text = Fmt::tick(t, step);
        const double w = fm.horizontalAdvance(text);
        const double x = f.X(t);
        double left = x - w / 2;
        if (left + w > laid - 2) left = laid - 2 - w;  // keep the last label inside
        if (left < lastRight + 6) continue;
        p.drawText(QRectF(left, 9 - fm.height() / 2, w, fm.height()), Qt::AlignCenter, text);
        lastRight = left + w;
    }
    const QFont titleFont = Fonts::sans(10, QFont::Medium);
    const QFontMetricsF tm(titleFont);
    p.setFont(titleFont);
    const double cx = ChartMath::margin + f.plotWidth() * 0.5;
    const double w = tm.horizontalAdvance(title());
    p.drawText(QRectF(cx - w / 2 - 1, 23 - tm.height() / 2, w + 2, tm.height()), Qt::AlignCenter,
               title());
}

}  // namespace zavora
