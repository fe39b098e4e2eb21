// Reading a discovery reply. Every field offset lies inside the 236 bytes checked first; the
// identifier search and the text fields stop at the datagram's end.
#include "dash/discovery.h"

#include "dash/text.h"

namespace nucleo::dash {

namespace {

// Turns one discovery datagram into a reply record. The length and marker test runs first, and the
// unchecked reads of the address, firmware and serial depend on it. Text goes through a bounded
// reader that also serves the identifier, whose position is searched for.
std::string text_field(std::span<const std::uint8_t> d, std::size_t at, std::size_t max) {
    if (at >= d.size()) return {};
    std::size_t end = at;
    // Comparing the bytes left with max avoids a sum past the end; the guard above keeps the
    // subtraction from wrapping. In a 236-byte datagram, a field at 200 with max 52 has 36 bytes
    // left and stops at 236.
    const std::size_t stop = d.size() - at < max ? d.size() : at + max;
    while (end < stop && d[end] != 0) ++end;
    return drop_line_breaks(repair_utf8(d.subspan(at, end - at)));
}

std::uint32_t u16_at(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint32_t(d[at]) | (std::uint32_t(d[at + 1]) << 8);
}

}  // namespace

std::optional<DiscoveryReply> parse_discovery(std::span<const std::uint8_t> d) {
    if (d.size() < kDiscoveryReplyLength || d[0] != kDiscoveryMarker) return std::nullopt;
    DiscoveryReply r;
    r.reported_ip = std::to_string(d[8]) + "." + std::to_string(d[9]) + "." +
                    std::to_string(d[10]) + "." + std::to_string(d[11]);
    r.name = text_field(d, 20, 48);
    r.firmware = std::to_string(u16_at(d, 88)) + "." + std::to_string(u16_at(d, 90)) + "." +
                 std::to_string(u16_at(d, 92));
    r.serial = std::uint32_t(d[96]) | (std::uint32_t(d[97]) << 8) | (std::uint32_t(d[98]) << 16) |
               (std::uint32_t(d[99]) << 24);
    r.wifi_config_name = text_field(d, 148, 48);
    for (std::size_t i = 0; i + 4 <= d.size(); ++i) {
        if (d[i] == 'A' && d[i + 1] == 'i' && d[i + 2] == 'M' && d[i + 3] == '-') {
            r.aim_identifier = text_field(d, i, 52);
            break;
        }
    }
    return r;
}

}  // namespace nucleo::dash
