// Constants of the XRK session file, shared by the reader and the fixture writer.
//
// A file is records laid end to end. A tagged record is "<h", a four-byte tag, a u32 payload
// length L, one byte, ">", the payload, then "<", the tag again, two bytes and ">": 20 bytes of
// framing around L. A sample record is "(S" or "(M", a u32 time in ms, a u16 channel index, for
// "(M" a u16 count, the samples (each as long as the channel's sample size), then ")".
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nucleo::xrk {

inline constexpr std::size_t kFraming = 20;    // tagged record bytes around the payload
inline constexpr std::size_t kPayloadAt = 12;  // payload offset inside a tagged record
inline constexpr std::size_t kSampleAtS = 8;   // first sample of an "(S" record
inline constexpr std::size_t kSampleAtM = 10;  // first sample of an "(M" record

// Payload offsets of a channel definition ("CHS", at least 76 bytes).
namespace chs {
inline constexpr std::size_t kIndex = 0;      // u16
inline constexpr std::size_t kUnit = 12;      // u8, low seven bits
inline constexpr std::size_t kFormat = 20;    // u8
inline constexpr std::size_t kShort = 24;     // text, 8 bytes
inline constexpr std::size_t kLong = 32;      // text, 24 bytes
inline constexpr std::size_t kInterval = 64;  // u32 microseconds
inline constexpr std::size_t kSize = 72;      // u8 sample size
inline constexpr std::size_t kMinPayload = 76;
}  // namespace chs

// Payload offsets of a lap ("LAP", at least 20 bytes).
namespace lap {
inline constexpr std::size_t kZero = 1;      // must be 0
inline constexpr std::size_t kNumber = 2;    // u16
inline constexpr std::size_t kDuration = 4;  // u32 ms
inline constexpr std::size_t kKind = 12;     // u32 kind word
inline constexpr std::size_t kEnd = 16;      // u32 ms of session time
inline constexpr std::size_t kMinPayload = 20;
inline constexpr std::uint32_t kOutWord = 0x104;
inline constexpr std::uint32_t kInWord = 0x306;
}  // namespace lap

// Payload offsets of a GPS fix ("GPS", at least 56 bytes).
namespace gps {
inline constexpr std::size_t kTime = 0;      // i32 ms of session time
inline constexpr std::size_t kStamp = 4;     // u32 receiver ms
inline constexpr std::size_t kFixType = 14;  // u8, 3 = 3D fix
inline constexpr std::size_t kPos = 16;      // 3 x i32 ECEF cm
inline constexpr std::size_t kPosAcc = 28;   // u32 cm
inline constexpr std::size_t kVel = 32;      // 3 x i32 ECEF cm/s
inline constexpr std::size_t kSpdAcc = 44;   // u32 cm/s
inline constexpr std::size_t kSats = 51;     // u8
inline constexpr std::size_t kMinPayload = 56;
}  // namespace gps

// Sample formats with special meaning.
inline constexpr std::uint8_t kFormatSkipped = 43;     // with size 4: the record is skipped
inline constexpr std::uint8_t kFormatHalf = 20;        // with size 2: IEEE half float
inline constexpr std::int32_t kMissingMilli = -12290;  // raw value of a missing milli sample

// Formats whose 4-byte samples are thousandths (and whose unit is seconds).
inline bool is_milli_format(std::uint8_t f) { return f == 3 || f == 12 || f == 24; }

// The unit of a unit code (the high bit ignored); empty for codes outside the table.
std::string_view unit(std::uint8_t code);

}  // namespace nucleo::xrk
