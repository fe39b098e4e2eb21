// Holding the writes of the analysis layout store during one gesture. A divider drag changes the
// views at every pointer movement; while a hold is on, each change still notifies at once, but the
// settings are written only when the last hold ends, once, and only when something changed
// meanwhile. Holds nest. The hold is kept beside the store (by its address) so that the store's
// own interface stays as it is; a store that goes away while held simply never writes.
#pragma once

namespace zavora {

class AnalysisLayout;

void holdLayoutSaves(AnalysisLayout& layout);
void releaseLayoutSaves(AnalysisLayout& layout);

}  // namespace zavora
