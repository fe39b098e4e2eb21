// A user-defined channel: a formula over other channels with the unit, sampling rate, group and
// comment that come with it. The same record carries the catalog's built-in formulas.
#pragma once

#include <string>

namespace nucleo::math {

struct MathChannel {
    std::string name;
    std::string formula;
    std::string unit;
    double frequency = 10;
    std::string group;
    std::string comment;

    // A record with an empty group and comment (the catalog's formulas).
    static MathChannel make(std::string name, std::string formula, std::string unit,
                            double frequency) {
        return MathChannel{std::move(name), std::move(formula), std::move(unit), frequency, {}, {}};
    }

    // The key under which evaluation looks math channels up: the name in lower case.
    std::string id() const;
};

}  // namespace nucleo::math
