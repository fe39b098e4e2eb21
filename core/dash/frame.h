// The STCP frame of the AiM dash protocol, the one definition the whole system shares:
//
//   offset 0   "<h"                       offset 12+N  "<"
//          2   tag "STCP" or "STNC"              13+N  the same tag
//          6   N, payload length (u32 LE)        17+N  checksum of the payload (u16 LE)
//         10   0x00, ">"                         19+N  ">"
//         12   N payload bytes
//
// `next` finds the first frame in bytes received so far. It never trusts the peer: a length is
// compared with the caller's largest payload before anything waits for it, every offset is
// checked against the bytes present, and a rejected frame start costs exactly its first byte, so
// a scan always makes progress and resumes inside the rejected bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nucleo::dash {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kFrameOverhead = kHeaderSize + kTrailerSize;
static_assert(kFrameOverhead == 20);

// On the bridge a tag is one byte: 1 for "STNC", 0 (any other value when encoding) for "STCP".
inline constexpr std::uint8_t kTagSTCP = 0;
inline constexpr std::uint8_t kTagSTNC = 1;

// The complete frame of a payload: payload length + 20 bytes.
std::vector<std::uint8_t> encode(std::uint8_t tag, std::span<const std::uint8_t> payload);

struct Next {
    enum Kind : std::uint8_t { kNeedMore = 0, kFrame = 1, kFramingError = 2, kBadChecksum = 3 };
    Kind kind = kNeedMore;
    // kNeedMore: bytes that can be dropped from the front; kFrame: offset just past the frame;
    // kFramingError, kBadChecksum: offset at which to resume.
    std::int64_t advance = 0;
    // kNeedMore: buffer length needed before another attempt can succeed (0: none in particular).
    std::int64_t need = 0;
    std::uint8_t tag = kTagSTCP;            // kFrame
    std::span<const std::uint8_t> payload;  // kFrame: a view into the buffer
    std::string message;                    // kFramingError
};

// The next frame in `buffer`, with payloads above `max_payload` refused (a negative limit counts
// as 0; a payload of exactly the limit is accepted).
Next next(std::span<const std::uint8_t> buffer, std::int64_t max_payload);

}  // namespace nucleo::dash
