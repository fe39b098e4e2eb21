// The analysis' painted controls (see Pieces.h).
#include "Pieces.h"

#include <set>

#include "Keyboard.h"
#include "ZavoraUI/analysis/charts/CornerRuler.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"

namespace keyboardtest {

namespace {

int focusedPiece(QWidget* w) {
    const QVariant v = w->property("focusedPiece");
    return v.isValid() ? v.toInt() : -1;
}

}  // namespace

void registerPieces() {
    static const bool once = [] {
        keyboard::addPieces({[](QWidget* w) {
                                 auto* canvas = qobject_cast<zavora::TrackMapCanvas*>(w);
                                 return canvas ? int(canvas->labelRects().size()) : 0;
                             },
                             focusedPiece});
        keyboard::addPieces({[](QWidget* w) {
                                 auto* ruler = qobject_cast<zavora::CornerRuler*>(w);
                                 if (!ruler) return 0;
                                 std::set<int> sectors;
                                 for (const auto& b : ruler->blocks()) sectors.insert(b.segment);
                                 return int(sectors.size());
                             },
                             focusedPiece});
        return true;
    }();
    (void)once;
}

}  // namespace keyboardtest
