// The card builder: the view of one card of the analysis board, by the card's kind. One entry per
// kind in CardKinds.cpp (charts, track map, splits, onboard video); a kind whose view is not
// built yet gets a plain card that shows its header and title.
//
// It sits above the card areas and below the screen that composes them: every card area stands
// on board/ (the card's frame, look and pieces), and board/ knows none of them.
#pragma once

#include "analysis/layout/AnalysisCard.h"
#include "ZavoraUI/analysis/board/CardContext.h"

namespace zavora {

QWidget* buildCardView(AnalysisCard::Kind kind, const CardContext& ctx);

// The least size at which a card of that kind works, along one axis (true: height): the board
// scrolls rather than give a card less (a view arranged on a large window and restored on a small
// one keeps its cards usable). A minimised card is the board's own business.
double leastCardSize(const AnalysisCard& card, bool vertical);

// The plain card: header (leading, title, trailing) over an empty body.
QWidget* placeholderCardView(AnalysisCard::Kind kind, const CardContext& ctx);

}  // namespace zavora
