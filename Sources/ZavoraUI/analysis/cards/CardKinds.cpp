// The card builder's table (see CardKinds.h): one line per kind. A card area that lands puts its
// own builder in its kind's line, for example
//     case AnalysisCard::Kind::map: return makeTrackMapCard(ctx);  // ZavoraUI/analysis/map/…
#include "ZavoraUI/analysis/cards/CardKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/analysis/board/CardLook.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/splits/SplitsCard.h"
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
