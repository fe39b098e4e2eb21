// A dash's answer to the UDP discovery probe: a fixed-layout datagram of at least 236 bytes
// (little-endian numbers).
//
//   0    0xEC                     88/90/92  firmware parts (u16 each)
//   8    IPv4 address, 4 bytes    96        serial (u32)
//   20   name, 48 bytes           148       Wi-Fi configuration name, 48 bytes
//   84   "idn" 0x01               196       AiM identifier, to the end
//
// Text fields end at their first zero byte, their size or the datagram's end; they are repaired
// UTF-8 without line breaks. The identifier is the first "AiM-" anywhere in the datagram (it may
// lie inside the name or the Wi-Fi name), read for at most 52 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nucleo::dash {

inline constexpr std::size_t kDiscoveryReplyLength = 236;
inline constexpr std::uint8_t kDiscoveryMarker = 0xEC;

struct DiscoveryReply {
    std::string reported_ip;
    std::string name;
    std::string firmware;
    std::uint32_t serial = 0;
    std::string wifi_config_name;
    std::optional<std::string> aim_identifier;
};

// None for a datagram shorter than 236 bytes or not starting with 0xEC.
std::optional<DiscoveryReply> parse_discovery(std::span<const std::uint8_t> datagram);

}  // namespace nucleo::dash
