// Corner detection through the core; see TrackCorner.h.
#include "analysis/TrackCorner.h"

#include "bridge/Nucleo.h"

namespace zavora {

std::vector<TrackCorner> TrackCorner::detect(const LapTrace& trace) {
    return Nucleo::call(
        Nucleo::Op::corners, [&](WireWriter& w) { trace.write(w); }, TrackCorner::readList);
}

}  // namespace zavora
