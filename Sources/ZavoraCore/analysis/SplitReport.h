// The split report of a session as the splits card shows it: the counting laps, the best lap, the
// best time of every sector (the ideal lap), the rolling lap across two consecutive laps and the
// spread of every sector and of the lap time. The core computes all of it (operations 65-67);
// this side holds the records and the three calls. Each throws `Nucleo::Failure` when the core
// fails (out of memory, or more sectors than the rolling lap is looked for in: domain 4).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/WireWriter.h"

namespace zavora {

struct SplitReport {
    struct Lap {
        std::int64_t number = 0;
        double time = 0;
        std::optional<std::vector<double>> splits;
        bool ignored = false;

        bool counts() const { return splits.has_value() && !ignored; }
        bool operator==(const Lap&) const = default;
    };

    struct Rolling {
        std::int64_t lap = 0;
        std::int64_t sector = 0;
        std::vector<double> splits;

        double time() const;
        bool operator==(const Rolling&) const = default;
    };

    struct Deviation {
        std::vector<double> sectors;
        double lap = 0;
    };

    std::vector<Lap> laps;  // the counting laps, in input order
    Lap bestLap;
    std::vector<double> best;

    // The report of the given laps, or none when no report can be made.
    static std::optional<SplitReport> make(const std::vector<Lap>& laps);

    double ideal() const;
    Rolling rolling() const;
    std::optional<Deviation> deviation() const;
};

// The split lap list layout of the core wire format.
void writeSplitLaps(WireWriter& w, const std::vector<SplitReport::Lap>& laps);

}  // namespace zavora
