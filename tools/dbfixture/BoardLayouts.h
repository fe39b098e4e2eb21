// Views of the analysis board as the tests and the pictures stage them, so a test checks the very
// arrangement a picture shows.
#pragma once

namespace zavora {
class AnalysisLayout;
}  // namespace zavora

namespace zavora::dbfixture {

// The view of a user who arranged four cards on a large window: the charts (the current view's
// own chart card) at the left, 2.3 times as wide as the column of the map, the splits and the
// onboard video at the right. The current view is replaced.
void arrangeFourCards(AnalysisLayout& layout);

}  // namespace zavora::dbfixture
