// Back-off of 30 s, 60 s, 120 s, then 300 s for every later failure in a row.
#include "conta/agenda/agenda.h"

#include <algorithm>
#include <array>
#include <limits>

namespace nucleo::conta::agenda {

namespace {
// Waits in seconds, picked by proxima from the number of failures in a row.
constexpr std::array<std::uint32_t, 4> kEsperas = {30, 60, 120, 300};
}

std::pair<std::uint32_t, std::optional<std::uint32_t>> proxima(std::uint8_t tipo,
                                                               std::uint32_t falhas,
                                                               std::uint32_t intervalo) {
    if (tipo == 1 || tipo == 3) {
        // Holds at the maximum, since wrapping to 0 would restart the count.
        const std::uint32_t n =
            falhas == std::numeric_limits<std::uint32_t>::max() ? falhas : falhas + 1;
        // `n` is at least 1: one earlier failure gives n = 2, index 1 and 60 s.
        return {n, kEsperas[std::min<std::uint32_t>(n - 1, 3)]};
    }
    if (tipo == 2) return {0, std::nullopt};
    // An interval of 0 still waits one second.
    return {0, std::max<std::uint32_t>(intervalo, 1)};
}

}  // namespace nucleo::conta::agenda
