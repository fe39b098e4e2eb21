// Blocks of the corner ruler (see header).
#include "ZavoraUI/analysis/charts/RulerGeometry.h"

#include <algorithm>
#include <cmath>

namespace zavora::RulerGeometry {

// Lays sector pieces out as pixel blocks: each end goes through toAxis, then linearly from lo … hi
// to 0 … width, and is cut to the ruler. With lo 1000, hi 2000 and width 300, a piece from 900 to
// 1100 maps to -30 … 30, is cut to 0 … 30 and shows its number. An empty, reversed or NaN stretch
// gives no blocks.
std::vector<Block> blocks(const QList<AnalysisSegment>& segments, double lo, double hi,
                          double width, const std::function<double(double)>& toAxis,
                          const std::optional<double>& cursorMetres) {
    std::vector<Block> out;
    const double span = hi - lo;
    if (!(width > 0) || !(span > 0) || !std::isfinite(span)) return out;
    const auto x = [&](double v) { return (v - lo) / span * width; };
    for (qsizetype s = 0; s < segments.size(); ++s) {
        const AnalysisSegment& seg = segments[s];
        const bool active = cursorMetres && seg.contains(*cursorMetres);
        const auto pieces = seg.pieces();
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const double a = toAxis(pieces[p].first), b = toAxis(pieces[p].second);
            if (!std::isfinite(a) || !std::isfinite(b)) continue;
            const double x0 = std::max(0.0, x(a)), x1 = std::min(width, x(b));
            if (!(x1 - x0 > 1)) continue;
            Block block;
            block.segment = int(s);
            block.sector = seg.index;
            block.piece = int(p);
            block.x0 = x0;
            block.x1 = x1;
            block.label = x1 - x0 >= nameWidth ? seg.name : QString::number(seg.index + 1);
            block.active = active;
            block.separator = x1 < width - 1;
            block.help = seg.name + QStringLiteral(" · clique para renomear");
            out.push_back(block);
        }
    }
    return out;
}

// The right edge is exclusive, so where two blocks touch the position belongs to the right-hand
// one. The pointer goes into `blocks` itself and is valid only while that vector lives unchanged.
const Block* at(const std::vector<Block>& blocks, double x) {
    for (const Block& b : blocks)
        if (x >= b.x0 && x < b.x1) return &b;
    return nullptr;
}

std::optional<double> hover(double x, double width, double lo, double hi, bool videoPlaying) {
    if (videoPlaying || !(width > 0) || std::isnan(x)) return std::nullopt;
    return std::clamp(lo + (hi - lo) * x / width, lo, hi);
}

}  // namespace zavora::RulerGeometry
