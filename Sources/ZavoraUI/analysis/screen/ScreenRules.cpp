// The analysis screen's pure decisions (see ScreenRules.h).
#include "ZavoraUI/analysis/screen/ScreenRules.h"

namespace zavora::ScreenRules {

// An open session wins over both flags, so loading or failing on another one leaves the board up.
// With none open, loading hides an earlier error: (true, true, false) gives reading.
Content content(bool loading, bool hasError, bool hasSessions) {
    if (hasSessions) return Content::board;
    if (loading) return Content::reading;
    if (hasError) return Content::error;
    return Content::empty;
}

std::optional<DatabaseEntry> newestReadable(const QList<DatabaseEntry>& entries) {
    for (const DatabaseEntry& e : entries) {
        if (e.fileExists) return e;
    }
    return std::nullopt;
}

// A lone chart gets no marks even though the sidebar edits it, as there is nothing to tell it
// apart from. With two charts, just the one whose id matches forSidebar is marked.
bool isActiveChart(const AnalysisCard& card, const QList<AnalysisCard>& viewCards,
                   const std::optional<AnalysisCard>& forSidebar) {
    if (card.kind != AnalysisCard::Kind::chart || !forSidebar) return false;
    int charts = 0;
    for (const AnalysisCard& c : viewCards) {
        if (c.kind == AnalysisCard::Kind::chart) ++charts;
    }
    return charts >= 2 && forSidebar->id == card.id;
}

// Takes the lowest index that differs from `shown`: 0 with three sessions gives 1, 2 gives 0, and
// 0 with a single session gives none.
std::optional<int> otherSession(std::optional<int> shown, int sessionCount) {
    for (int i = 0; i < sessionCount; ++i) {
        if (!shown || *shown != i) return i;
    }
    return std::nullopt;
}

QString notesHelp(bool shown) { return shown ? notesShownHelp : notesHiddenHelp; }

QString notesAccessibleName(bool shown) {
    return shown ? QStringLiteral("Ocultar anotações") : QStringLiteral("Exibir anotações");
}

QString zoomHelp(bool armed) {
    return armed ? QStringLiteral("Agora arraste sobre um gráfico para escolher o trecho")
                 : QStringLiteral("Clique e depois arraste sobre um gráfico para aproximar");
}

// An exact fit stays unfolded: 800 in 800 is not compact, 801 in 800 is.
bool barCompact(int fullWidth, int available) { return fullWidth > available; }

}  // namespace zavora::ScreenRules
