// One channel of a session: its key, display name, unit, and samples (times ascending, one value
// per time, NaN for a missing sample). `stepped` means the value holds until the next sample
// instead of being interpolated. The id is its identity; channels compare by value.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace zavora {

struct TelemetryChannel {
    QString id;
    QString name;
    QString unit;
    std::vector<double> times;
    std::vector<double> values;
    bool stepped = false;

    // The value at time t, by the core's one sampling rule: absent outside the samples, across a
    // gap above 1.5 s (a hole in the data) or next to a missing sample; interpolated linearly
    // unless stepped. Binary search.
    std::optional<double> valueAt(double t) const;

    bool operator==(const TelemetryChannel&) const = default;
};

}  // namespace zavora
