// The ".alf" download container: the magic "ZVALF1", then three parts, each a u32 length and its
// bytes: the session's raw 128-byte entry block, its lap table as read from the logger, and its
// memory from the entry's start (session header, then samples). Bytes after part 3 are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "alfano/protocol.h"

namespace nucleo::alfano {

inline constexpr char kMagic[] = "ZVALF1";
inline constexpr std::size_t kMagicSize = 6;
static_assert(sizeof(kMagic) == kMagicSize + 1);

struct Parts {
    std::span<const std::uint8_t> entry;
    std::span<const std::uint8_t> sectors;
    std::span<const std::uint8_t> data;
};

Bytes encode_file(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> sectors,
                  std::span<const std::uint8_t> data);

// The three parts as views into `file`, or kInvalidFile: a shortfall, a wrong magic, or an entry
// part that does not decode as an entry.
util::Result<Parts, Failure> decode_file(std::span<const std::uint8_t> file);

}  // namespace nucleo::alfano
