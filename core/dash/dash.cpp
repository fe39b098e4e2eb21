// Checksum and model naming for the dash protocol.
#include "dash/dash.h"

#include <string>

namespace nucleo::dash {

std::uint32_t checksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum = (sum + b) & 0xFFFFu;
    return sum;
}

std::uint8_t model(std::string_view name) {
    // Only ASCII letters change case; the prefixes are ASCII, so that is all the test needs.
    std::string up(name);
    for (char& c : up) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto starts = [&](std::string_view p) { return up.compare(0, p.size(), p) == 0; };
    if (starts("AIM-MYC6-") || starts("AIM-M6-")) return 6;
    if (starts("AIM-MYC5-") || starts("AIM-M5-")) return 5;
    return 0;
}

}  // namespace nucleo::dash
