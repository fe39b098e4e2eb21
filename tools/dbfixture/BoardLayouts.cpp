// The staged views of the analysis board (see BoardLayouts.h).
#include "BoardLayouts.h"

#include <optional>

#include "analysis/layout/AnalysisLayout.h"

namespace zavora::dbfixture {

// Works on a copy of the views, so nothing changes until setViews hands it back. The current view
// must hold a chart card; with several, the last one found is kept.
void arrangeFourCards(AnalysisLayout& layout) {
    AnalysisViews views = layout.views();
    AnalysisViewLayout& view = views[layout.current()];
    std::optional<AnalysisCard> chart;
    for (const AnalysisCard& c : view.root->cards())
        if (c.kind == AnalysisCard::Kind::chart) chart = c;
    // The chart card was copied out above because replacing the root drops the old tree along with
    // its cards.
    LayoutNode column;
    column.vertical = true;
    column.children = {LayoutNode::leaf(AnalysisCard::make(AnalysisCard::Kind::map), 1),
                       LayoutNode::leaf(AnalysisCard::make(AnalysisCard::Kind::splits), 1),
                       LayoutNode::leaf(AnalysisCard::make(AnalysisCard::Kind::video), 1.4)};
    LayoutNode root;
    root.vertical = false;
    root.children = {LayoutNode::leaf(*chart, 2.3), std::move(column)};
    view.root = std::move(root);
    layout.setViews(views);
}

}  // namespace zavora::dbfixture
