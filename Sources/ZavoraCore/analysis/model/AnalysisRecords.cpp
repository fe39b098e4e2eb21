// The analysis model's records; see AnalysisRecords.h.
#include "analysis/model/AnalysisRecords.h"

#include <algorithm>
#include <cmath>

namespace zavora {

std::vector<std::pair<double, double>> AnalysisSegment::pieces() const {
    if (wraps()) return {{from, length}, {0.0, to}};
    return {{from, to}};
}

bool AnalysisSegment::contains(double x) const {
    if (wraps()) return x >= from || x < to;
    return from <= x && x < to;
}

double AnalysisSegment::middle() const {
    const double span = wraps() ? to + length - from : to - from;
    // From 900 to 100 on a 1000 m lap, the span is 200 and the middle, 1000, wraps to 0. The floor
    // of 1 keeps the divisor from being zero.
    return std::fmod(from + span / 2, std::max(length, 1.0));
}

}  // namespace zavora
