// Split reports: from the sector times of a session's laps, the counting laps, the best lap, the
// best time of every sector (whose sum is the ideal lap), the fastest run of consecutive sectors
// across two consecutive laps (the rolling lap) and the spread of each sector and of the lap time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nucleo::split {

struct Lap {
    std::int64_t number = 0;
    double time = 0;
    std::optional<std::vector<double>> splits;
    bool ignored = false;
    bool counts() const { return splits.has_value() && !ignored; }
};

struct Report {
    std::vector<std::size_t> laps;  // indexes of the counting laps, ascending
    std::size_t best_lap = 0;       // index of the best lap
    std::vector<double> best;       // best time of each sector
};

struct Rolling {
    std::int64_t lap = 0;
    std::int64_t sector = 0;
    std::vector<double> splits;
};

struct Deviation {
    std::vector<double> sectors;
    double lap = 0;
};

// The most sectors the rolling lap is looked for in. Sectors are placed by hand or one per corner;
// 1,000 on a 2 km track would be 2 m each, less than a kart covers between two GPS fixes at
// 10 Hz. The search tries every start sector of every pair of laps, so its work grows with the
// square of the sectors.
inline constexpr std::size_t kMostSectors = 1000;
inline constexpr const char* kSectorsText =
    "Setores demais para a volta rolante: o limite é de 1.000";

std::optional<Report> report(std::span<const Lap> laps);
Rolling rolling(std::span<const Lap> laps, const Report& r);
std::optional<Deviation> deviation(std::span<const Lap> laps, const Report& r);

}  // namespace nucleo::split
