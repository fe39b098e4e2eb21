// The session table a dash sends when asked for its sessions: comma- or semicolon-separated
// text, one row per recorded session, columns found by name. Nothing here fails: bytes before the
// header are ignored, rows whose name is not a valid ".xrz" file name are dropped, unreadable
// numbers become 0 or absent, and a table without a header is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nucleo::dash {

struct ListedSession {
    std::string file_name;
    std::int64_t size = 0;
    std::string date;
    std::string time;
    std::int64_t laps = 0;
    std::optional<std::int64_t> best_lap_number;
    std::optional<std::int64_t> best_lap_ms;
    std::string driver;
    std::string track;
};

std::vector<ListedSession> parse_sessions(std::span<const std::uint8_t> bytes);

// An optional sign and one or more decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace nucleo::dash
