// Command payloads, the file-name rule and the hello answer.
#include "dash/command.h"

#include <cstring>

#include "dash/frame.h"
#include "dash/text.h"

namespace nucleo::dash {

namespace {

// Builds the two read-only command payloads and decodes payloads, hello answers and file names
// that come from outside. Both builders go through the one function below, which zero-fills 64
// bytes and writes op and sub low byte first. A read request passes the name rule before any path
// is joined, so a refused name yields no payload. Decoding is wider than building: it returns
// whatever op and sub the bytes hold.
std::vector<std::uint8_t> command(std::uint16_t op, std::uint16_t sub, std::string_view path) {
    // Only the two read-only commands exist here.
    const bool read_only = (op == kListOp && sub == kListSub) || (op == kReadOp && sub == kReadSub);
    if (!read_only) return {};
    std::vector<std::uint8_t> p(kCommandLength, 0);
    p[8] = static_cast<std::uint8_t>(op);
    p[9] = static_cast<std::uint8_t>(op >> 8);
    p[10] = static_cast<std::uint8_t>(sub);
    p[11] = static_cast<std::uint8_t>(sub >> 8);
    p[24] = 1;
    // Cutting at 31 bytes leaves byte 63 at zero, so the path stays zero-terminated whatever the
    // caller passes.
    const std::size_t n = path.size() < kPathMax ? path.size() : kPathMax;
    if (n) std::memcpy(p.data() + kPathOffset, path.data(), n);
    return p;
}

}  // namespace

std::vector<std::uint8_t> list_request() { return command(kListOp, kListSub, {}); }

bool is_valid_file_name(std::string_view name) {
    if (name.empty() || name.size() > kFileNameMax || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> read_file_request(std::string_view name) {
    if (!is_valid_file_name(name)) return std::nullopt;
    std::string path(kFilePathPrefix);
    path += name;
    return command(kReadOp, kReadSub, path);
}

std::optional<Command> decode_command(std::span<const std::uint8_t> payload) {
    if (payload.size() != kCommandLength) return std::nullopt;
    Command c;
    c.op = static_cast<std::uint16_t>(payload[8] | (payload[9] << 8));
    c.sub = static_cast<std::uint16_t>(payload[10] | (payload[11] << 8));
    // The scan may run to byte 64 when no zero follows, so a decoded path can hold 32 raw bytes,
    // one more than the builder writes.
    std::size_t end = kPathOffset;
    while (end < kCommandLength && payload[end] != 0) ++end;
    c.path = drop_line_breaks(repair_utf8(payload.subspan(kPathOffset, end - kPathOffset)));
    return c;
}

std::optional<std::int64_t> hello_version(std::uint8_t tag, std::span<const std::uint8_t> payload) {
    if (tag != kTagSTCP || payload.size() != 8) return std::nullopt;
    if (payload[0] || payload[1] || payload[2] || payload[3] || payload[4] != 6) {
        return std::nullopt;
    }
    return payload[5];
}

}  // namespace nucleo::dash
