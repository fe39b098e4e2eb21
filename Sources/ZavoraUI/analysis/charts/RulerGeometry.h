// Where the corner ruler draws the sectors of the active track map: one block per piece of a
// sector (two for a sector that runs across the start line) laid along the charts' axis, so a
// block sits exactly over the stretch of the charts it covers, on either axis and at any zoom.
// On the time axis a piece's ends (metres on the reference lap) become times on the reference
// lap; without a reference trace they are used as they are. Pieces outside the visible stretch,
// or 1 px wide or less, are not drawn; a piece under 36 px shows the sector's number instead of
// its name. The block under the cursor (in metres on the reference lap) is active; both pieces of
// a wrapping sector light together.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/model/AnalysisRecords.h"

namespace zavora::RulerGeometry {

inline constexpr double nameWidth = 36;  // narrower blocks show the sector's number

struct Block {
    int segment = 0;  // index into the segments list (the segment's own `index` is `sector`)
    int sector = 0;
    int piece = 0;    // 0, or 1 for the second piece of a wrapping sector
    double x0 = 0;
    double x1 = 0;
    QString label;
    bool active = false;
    bool separator = true;  // a rule at the right edge, absent at the ruler's right end
    QString help;
};

// `toAxis` turns metres on the reference lap into axis values (the identity on the distance
// axis); `cursorMetres` is the cursor as metres on the reference lap, none without a cursor.
std::vector<Block> blocks(const QList<AnalysisSegment>& segments, double lo, double hi,
                          double width, const std::function<double(double)>& toAxis,
                          const std::optional<double>& cursorMetres);
// The block under horizontal position x, if any.
const Block* at(const std::vector<Block>& blocks, double x);
// The cursor a hover at x sets: lo … hi across the ruler's width, clamped.
std::optional<double> hover(double x, double width, double lo, double hi, bool videoPlaying);

}  // namespace zavora::RulerGeometry
