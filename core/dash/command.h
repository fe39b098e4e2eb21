// The small messages of the AiM protocol that the core builds and reads: the 64-byte command
// payloads (list the sessions, read one file), the session file-name rule, the hello answer and
// the decoding of a command payload. Only the two read-only commands are ever built, so nothing
// built here can change what is stored on a dash.
//
// Command payload (64 bytes, all others 0):
//   8  op (u16 LE)    10  sub (u16 LE)    24  1 (the list flag)    32  path, at most 31 bytes
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo::dash {

inline constexpr std::size_t kCommandLength = 64;
inline constexpr std::size_t kPathOffset = 32;
inline constexpr std::size_t kPathMax = 31;  // byte 63 is always 0
static_assert(kPathOffset + kPathMax + 1 == kCommandLength);
inline constexpr std::string_view kFilePathPrefix = "1:/mem/";
inline constexpr std::size_t kFileNameMax = 24;
static_assert(kFilePathPrefix.size() + kFileNameMax == kPathMax);

inline constexpr std::uint16_t kListOp = 0x24, kListSub = 0x02;
inline constexpr std::uint16_t kReadOp = 0x02, kReadSub = 0x04;

// The list command's payload.
std::vector<std::uint8_t> list_request();

// 1 to 24 bytes of ASCII letters, digits, "-", "." and "_", not beginning with ".".
bool is_valid_file_name(std::string_view name);

// The read command's payload for "1:/mem/" + name; none when the name fails the rule.
std::optional<std::vector<std::uint8_t>> read_file_request(std::string_view name);

struct Command {
    std::uint16_t op = 0;
    std::uint16_t sub = 0;
    std::string path;  // repaired UTF-8, line breaks removed
};

// The command a 64-byte payload carries; none for any other length.
std::optional<Command> decode_command(std::span<const std::uint8_t> payload);

// The STCP version of a hello answer: an STCP frame of 8 bytes, bytes 0-3 zero and byte 4 = 6;
// the version is byte 5. None for any other frame.
std::optional<std::int64_t> hello_version(std::uint8_t tag, std::span<const std::uint8_t> payload);

}  // namespace nucleo::dash
