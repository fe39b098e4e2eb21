// One lap of a session: its number, start and end in seconds of session time, and its kind. The
// number is its identity; laps compare by value.
#pragma once

#include <QHashFunctions>
#include <cstdint>

namespace zavora {

struct XRKLap {
    // Comparable and hashable; the raw values are the wire codes.
    enum class Kind : std::uint8_t { out = 0, timed = 1, in = 2 };

    std::int64_t number = 0;
    double start = 0;
    double end = 0;
    Kind kind = Kind::timed;

    double duration() const { return end - start; }
    bool operator==(const XRKLap&) const = default;
};

inline size_t qHash(XRKLap::Kind k, size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::uint8_t>(k), seed);
}

}  // namespace zavora
