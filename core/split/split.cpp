// Split reports; see split.h. Sums are plain sums in list order.
#include "split/split.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace nucleo::split {

namespace {

// Adds from the left starting at zero, the same order in which rolling adds up its candidates, so
// equal splits give exactly equal sums and its strict comparison stays meaningful.
double sum(std::span<const double> v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// Divides by n - 1, so the caller must pass at least two values; deviation returns early to keep
// that. For 30 and 32 the mean is 31, the squares add up to 2 and the result is about 1.414.
double sample_deviation(std::span<const double> v) {
    const double mean = sum(v) / static_cast<double>(v.size());
    double acc = 0;
    for (double x : v) acc += (x - mean) * (x - mean);
    return std::sqrt(acc / static_cast<double>(v.size() - 1));
}

}  // namespace

std::optional<Report> report(std::span<const Lap> laps) {
    Report r;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        // A lap that counts has splits, which is what permits each dereference of splits through
        // these indexes, here and in rolling and deviation.
        if (laps[i].counts()) r.laps.push_back(i);
    }
    if (r.laps.empty()) return std::nullopt;
    r.best_lap = r.laps[0];
    for (std::size_t i : r.laps) {
        // Strictly less, so of equal times the earliest lap stays the best.
        if (laps[i].time < laps[r.best_lap].time) r.best_lap = i;
    }
    const std::size_t s = laps[r.best_lap].splits->size();
    if (s == 0) return std::nullopt;
    for (std::size_t i : r.laps) {
        // One counting lap with another number of sectors voids the whole report; the loops that
        // index each lap up to s depend on this.
        if (laps[i].splits->size() != s) return std::nullopt;
    }
    r.best = *laps[r.laps[0]].splits;
    for (std::size_t i : r.laps) {
        for (std::size_t k = 0; k < s; ++k) {
            // Each sector is minimised on its own: laps of 30, 41 and 31, 40 give 30, 40, which
            // neither lap drove.
            if ((*laps[i].splits)[k] < r.best[k]) r.best[k] = (*laps[i].splits)[k];
        }
    }
    return r;
}

Rolling rolling(std::span<const Lap> laps, const Report& r) {
    const Lap& best = laps[r.best_lap];
    Rolling out{best.number, 0, *best.splits};
    // The mark to beat is the sum of the best lap's splits, not its recorded time, so candidates
    // are compared like for like. If none is faster, the best lap itself is returned with start
    // sector 0.
    double current = sum(out.splits);
    const std::size_t s = best.splits->size();
    if (s <= 1) return out;
    // The first counting lap of each number, so that a lap's successor is found directly.
    std::unordered_map<std::int64_t, std::size_t> first;
    for (std::size_t i : r.laps) first.emplace(laps[i].number, i);
    for (std::size_t ci : r.laps) {
        const Lap& c = laps[ci];
        // A lap number at the top of the range has no successor.
        if (c.number == INT64_MAX) continue;
        const auto it = first.find(c.number + 1);
        if (it == first.end()) continue;
        const std::vector<double>& next = *laps[it->second].splits;
        // Sectors from j on come from lap c and those before j from its successor. With 30, 40, 35
        // followed by 29, 41, 36, j = 1 gives 29 + 40 + 35 = 104 against 105 for the first lap.
        for (std::size_t j = 1; j < s; ++j) {
            // The candidate's sum in list order, without building it unless it wins.
            double e = 0;
            for (std::size_t k = 0; k < j; ++k) e += next[k];
            for (std::size_t k = j; k < s; ++k) e += (*c.splits)[k];
            if (current > e) {
                current = e;
                std::vector<double> cand(next.begin(),
                                         next.begin() + static_cast<std::ptrdiff_t>(j));
                cand.insert(cand.end(), c.splits->begin() + static_cast<std::ptrdiff_t>(j),
                            c.splits->end());
                out = {c.number, static_cast<std::int64_t>(j), std::move(cand)};
            }
        }
    }
    return out;
}

std::optional<Deviation> deviation(std::span<const Lap> laps, const Report& r) {
    const std::size_t m = r.laps.size();
    if (m < 2) return std::nullopt;
    Deviation out;
    const std::size_t s = r.best.size();
    std::vector<double> col(m);
    for (std::size_t k = 0; k < s; ++k) {
        // The column buffer is refilled for each sector, then once more with the lap times.
        for (std::size_t i = 0; i < m; ++i) col[i] = (*laps[r.laps[i]].splits)[k];
        out.sectors.push_back(sample_deviation(col));
    }
    for (std::size_t i = 0; i < m; ++i) col[i] = laps[r.laps[i]].time;
    out.lap = sample_deviation(col);
    return out;
}

}  // namespace nucleo::split
