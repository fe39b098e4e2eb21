// The analysis tab's panes (see AnalysisPanes.h).
#include "ZavoraUI/analysis/screen/AnalysisPanes.h"

#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"

namespace zavora {

// Builds the sidebar and the analysis view over the same store, analysis state and settings, so
// both panes show one analysis.
TabPanes analysisPanes(TabContext& ctx) {
    return {new AnalysisSidebar(ctx.store, ctx.analysis, ctx.settings, ctx.parent),
            new AnalysisView(ctx.store, ctx.analysis, ctx.settings, ctx.parent)};
}

}  // namespace zavora
