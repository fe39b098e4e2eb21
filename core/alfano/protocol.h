// The Alfano logger's command frames and the checks of its block and page replies, plus the
// re-timing of GPS fixes that the Alfano sample reader also applies.
//
// A command frame is 258 bytes: the command code, its parameter bytes, zeros, and at byte 257 the
// XOR of bytes 0-256. A block reply is 128 data bytes and their XOR; a pages reply is, per page,
// 256 data bytes and their XOR.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "telemetry/session.h"
#include "util/result.h"

namespace nucleo::alfano {

inline constexpr std::size_t kFrameSize = 258;
inline constexpr std::size_t kPageSize = 256;
inline constexpr std::size_t kBlockSize = 128;

inline constexpr std::uint8_t kCodeOpen = 0x2D;
inline constexpr std::uint8_t kCodeIdentify = 0x36;
inline constexpr std::uint8_t kCodeBlock = 0x2B;
inline constexpr std::uint8_t kCodePages = 0x17;

// Alfano failure kinds; on the bridge domain 3 with code kind + 1 and an empty message.
enum class Failure : std::uint32_t { kShortReply = 0, kBadChecksum = 1, kInvalidFile = 2 };

using Bytes = std::vector<std::uint8_t>;

enum class Command : std::uint8_t { kOpen = 0, kIdentify = 1, kBlock = 2, kPages = 3 };

// The frame of a command. `pin` is used only by open; `a` is the block number (block) or the
// memory address (pages); `b` the page count (pages). Parameters keep only their low bits.
Bytes frame(Command command, std::string_view pin, std::int64_t a, std::int64_t b);

// The 128 data bytes of a block reply.
util::Result<Bytes, Failure> block_payload(std::span<const std::uint8_t> reply);
// The count × 256 data bytes of a pages reply; a count below 1 gives nothing.
util::Result<Bytes, Failure> pages_payload(std::span<const std::uint8_t> reply, std::int64_t count);

// Fixes moved 0.25 s earlier with the speed read 0.12 s before the new time (the logger's GPS
// lags its samples); satellites, accuracies and course cleared.
std::vector<telemetry::Gps> synced(const std::vector<telemetry::Gps>& fixes);

}  // namespace nucleo::alfano
