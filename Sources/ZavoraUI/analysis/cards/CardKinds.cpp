// The card builder's table (see CardKinds.h): one line per kind. A card area that lands puts its
// own builder in its kind's line, for example
//     case AnalysisCard::Kind::map: return makeTrackMapCard(ctx);  // ZavoraUI/analysis/map/…
#include "ZavoraUI/analysis/cards/CardKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/charts/CornerRuler.h"
#include "ZavoraUI/analysis/charts/XAxis.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
#include "ZavoraUI/analysis/splits/SplitsTable.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// A card with nothing in its body yet: the card look behind its header.
class PlainCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        CardLook::paintGroup(p, QRectF(rect()), Palette::of(this));
    }
};

}  // namespace

QWidget* placeholderCardView(AnalysisCard::Kind kind, const CardContext& ctx) {
    auto* card = new PlainCard(ctx.parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    if (ctx.leading) header->addWidget(ctx.leading);
    auto* title = new QLabel(kindTitle(kind), card);
    title->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    if (ctx.trailing) header->addWidget(ctx.trailing);
    column->addLayout(header);
    column->addStretch(1);
    return card;
}

// The least widths let the charts, the map and the onboard video stand side by side on the
// smallest window (1000 × 640 leaves the board about 605 px inside its margins, 581 without the
// two gaps): 213 + 214 + 150.
double leastCardSize(const AnalysisCard& card, bool vertical) {
    switch (card.kind) {
        case AnalysisCard::Kind::chart:
            // The header, the corner ruler, one whole chart (more scroll in the card) and the x
            // axis with their rules; the y labels' margin and a plot wide enough for the legend's
            // swatches and values.
            return vertical ? 30 + CornerRuler::rulerHeight + 1 + ChartMath::minPaneHeight + 1 +
                                  XAxis::axisHeight + 1
                            : ChartMath::margin + 139;
        case AnalysisCard::Kind::map:
            // The header over a map area of 120; across, its title whole beside the rotate
            // buttons and the menu.
            return vertical ? 30 + 120 + 8 : 214;
        case AnalysisCard::Kind::splits:
            // The header with its mode switch, the column titles and three laps over the bar
            // that scrolls the columns; the lap column and two more (the rest scroll in the card).
            return vertical ? 34 + 4 * SplitsRules::rowHeight + 14 + 8
                            : SplitsRules::lapColumn + 2 * SplitsRules::minColumn + 8;
        case AnalysisCard::Kind::video:
            // The header, a small picture and the row under it (the rest scrolls in the card);
            // the sync panel's buttons one under the other, the drop prompt's button whole.
            return vertical ? 160 : 150;
    }
    return vertical ? LayoutNode::cardHeight : LayoutNode::cardWidth;
}

QWidget* buildCardView(AnalysisCard::Kind kind, const CardContext& ctx) {
    switch (kind) {
        case AnalysisCard::Kind::chart:
            return makeChartsCard(ctx);
        case AnalysisCard::Kind::map:
            return makeTrackMapCard(ctx);
        case AnalysisCard::Kind::splits:
            return makeSplitsCard(ctx);
        case AnalysisCard::Kind::video:
            return makeOnboardCard(ctx);
    }
    return placeholderCardView(kind, ctx);
}

}  // namespace zavora
