// The Alfano logger's memory records: the directory block, a session's entry block, its session
// header (the first two pages of its data) and its lap table of 82-byte sector records. Numbers
// are little-endian; u24 is a 24-bit unsigned number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nucleo::alfano {

inline constexpr std::uint32_t kEmptyAddress = 0xFFFFFF;
inline constexpr std::size_t kSectorRecord = 82;

struct Directory {
    std::int64_t count = 0;  // sessions, 1-255
    std::int64_t first = 0;  // block of the first entry, from 18
    std::int64_t writePointer = 0;
};

struct Entry {
    std::int64_t start = 0;     // memory address of the session's data
    std::int64_t lapTable = 0;  // memory address of its lap table
    std::int64_t laps = 0;
    std::optional<std::int64_t> bestLapMs;
};

struct Header {
    std::string date;  // DD/MM/YYYY
    std::string time;  // HH:MM:SS
    std::string track;
    std::string driver;
    std::int64_t next = 0;
};

struct Sector {
    std::int64_t lap = 0;
    std::int64_t sector = 0;
    std::int64_t address = 0;  // where the logger marked the sector's end in the data
    std::int64_t ms = 0;       // the sector's time

    bool operator==(const Sector&) const = default;
};

std::optional<Directory> directory(std::span<const std::uint8_t> block);
std::optional<Entry> entry(std::span<const std::uint8_t> block);
std::optional<Header> header(std::span<const std::uint8_t> bytes);
std::vector<Sector> sectors(std::span<const std::uint8_t> table);

}  // namespace nucleo::alfano
