// Dash-protocol helpers the bridge answers directly: the frame checksum and the model read from a
// dash's Wi-Fi network name or announced name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nucleo::dash {

// The sum of all bytes modulo 65,536.
std::uint32_t checksum(std::span<const std::uint8_t> data);

// 6 for a MyChron 6 name ("AIM-MYC6-", "AIM-M6-"), 5 for a MyChron 5 name ("AIM-MYC5-",
// "AIM-M5-"), 0 otherwise; letter case is ignored.
std::uint8_t model(std::string_view name);

}  // namespace nucleo::dash
