// The result of checking a delta between two laps: the problems found, in order, each with a level
// and a Portuguese text; the overall level is the highest one, and the summary is every text as a
// sentence, one per line. The check itself runs in the core (operation 46, through LapAligner).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bridge/WireReader.h"

namespace zavora {

struct DeltaCheck {
    enum class Level : std::uint8_t { ok = 0, caution = 1, bad = 2 };

    struct Issue {
        Level level = Level::caution;
        QString text;
        bool operator==(const Issue&) const = default;
    };

    // The floor of the end-of-lap tolerance, seconds.
    static constexpr double tolerance = 0.02;

    std::vector<Issue> issues;

    Level level() const;
    QString summary() const;
    bool operator==(const DeltaCheck&) const = default;

    // The reply of operation 46: count, then per issue a level byte (2 bad, any other caution)
    // and a text.
    static DeltaCheck read(WireReader& r);
};

}  // namespace zavora
