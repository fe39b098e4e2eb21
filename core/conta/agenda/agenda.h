// The retry schedule of the sync loop: after each cycle, how many failures in a row there have
// been and how long to wait before the next cycle. A pure function; the caller keeps the count.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace nucleo::conta::agenda {

// End kinds: 0 success, 1 connection problem, 2 login refused, 3 failure; 4 and above (255 from
// the caller) mean no cycle ended. Result: the new failure count and the delay in seconds, none
// when no further attempt is scheduled.
std::pair<std::uint32_t, std::optional<std::uint32_t>> proxima(std::uint8_t tipo,
                                                               std::uint32_t falhas,
                                                               std::uint32_t intervalo);

}  // namespace nucleo::conta::agenda
