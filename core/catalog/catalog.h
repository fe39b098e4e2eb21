// The channel catalog: the 32 built-in derived channels (lap comparisons, distance, driving phase,
// braking, cornering, grip, engine and temperature figures) with their ids, display names, units,
// categories, help texts, rates and either a formula in the math-channel language or a note on why
// the channel cannot be computed yet. Also the rules that classify any session channel, explain a
// missing catalog channel, and compute the formula channels of a session together with the user's
// math channels. Nothing is kept between calls: the table is built afresh each time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/math_channel.h"
#include "telemetry/session.h"

namespace nucleo::catalog {

// Category positions: 0 time, 1 pedals, 2 corner, 3 grip, 4 engine, 5 temperature, 6 other.
struct Entry {
    std::string id;
    std::string name;
    std::string unit;
    std::uint8_t category = 6;
    std::string note;
    std::optional<std::string> formula;
    double frequency = 10;
    bool stepped = false;
    bool comparesLaps = false;
    std::optional<std::string> unavailable;
};

// The braking threshold of the formulas, in g.
inline constexpr double kBrakeLimit = -0.2;

Entry e(std::string id, std::string name, std::string unit, std::uint8_t category, std::string note,
        std::optional<std::string> formula, double frequency, bool stepped, bool comparesLaps,
        std::optional<std::string> unavailable);

std::vector<Entry> all();
std::optional<Entry> entry(const std::string& id);
std::optional<Entry> named(const std::string& name);
std::optional<Entry> replaced(const std::string& name);

// The first session channel name whose lower-cased form contains one of the keywords.
std::optional<std::string> temperature(const std::vector<std::string>& keywords,
                                       const std::vector<std::string>& names);

std::vector<math::MathChannel> formulas(const std::vector<std::string>& names,
                                        const std::vector<math::MathChannel>& maths);
std::vector<telemetry::Channel> channels(const telemetry::Session& session,
                                         const std::vector<math::MathChannel>& maths);
std::string missing(const std::string& id, const std::vector<std::string>& names);
std::uint8_t category(const std::string& id, const std::string& name, const std::string& unit);
bool is_basic(const std::string& id, const std::string& name, const std::string& unit);

}  // namespace nucleo::catalog
