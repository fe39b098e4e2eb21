// Encoding and finding STCP frames. All offsets are 64-bit: a declared length of up to
// 4,294,967,295 plus the frame overhead cannot wrap.
#include "dash/frame.h"

#include <cstring>

#include "dash/dash.h"

namespace nucleo::dash {

namespace {

// Writes STCP frames and finds the first one in a byte buffer. The search looks for "<h", then
// tests header, length limit, completeness, trailer and checksum in that order, so each test reads
// only bytes the earlier ones proved present. No state is kept between calls: the caller drops or
// skips bytes by the returned advance and calls again. Writer and finder share the checksum, which
// covers the payload alone.
bool is_tag(const std::uint8_t* p, bool& stnc) {
    if (p[0] != 'S' || p[1] != 'T') return false;
    if (p[2] == 'C' && p[3] == 'P') {
        stnc = false;
        return true;
    }
    if (p[2] == 'N' && p[3] == 'C') {
        stnc = true;
        return true;
    }
    return false;
}

std::uint32_t u32_le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> encode(std::uint8_t tag, std::span<const std::uint8_t> payload) {
    const char* text = tag == kTagSTNC ? "STNC" : "STCP";
    const std::uint64_t n = payload.size();
    std::vector<std::uint8_t> out(n + kFrameOverhead);
    std::uint8_t* p = out.data();
    p[0] = '<';
    p[1] = 'h';
    std::memcpy(p + 2, text, 4);
    // Low byte first: a payload of 300 bytes is written as 2C 01 00 00.
    for (int k = 0; k < 4; ++k) p[6 + k] = static_cast<std::uint8_t>(n >> (8 * k));
    p[10] = 0x00;
    p[11] = '>';
    if (n) std::memcpy(p + kHeaderSize, payload.data(), n);
    std::uint8_t* t = p + kHeaderSize + n;
    t[0] = '<';
    std::memcpy(t + 1, text, 4);
    // The sum is already reduced to 16 bits, so the two bytes below hold all of it.
    const std::uint32_t sum = checksum(payload);
    t[5] = static_cast<std::uint8_t>(sum);
    t[6] = static_cast<std::uint8_t>(sum >> 8);
    t[7] = '>';
    return out;
}

Next next(std::span<const std::uint8_t> buffer, std::int64_t max_payload) {
    const std::uint8_t* b = buffer.data();
    const std::uint64_t len = buffer.size();
    const std::uint64_t limit = max_payload < 0 ? 0 : static_cast<std::uint64_t>(max_payload);
    std::uint64_t s = 0;
    for (;;) {
        std::uint64_t i = s;
        while (i + 1 < len && !(b[i] == '<' && b[i + 1] == 'h')) ++i;
        if (i + 1 >= len) {
            Next out;
            out.kind = Next::kNeedMore;
            // A lone "<" at the very end may begin the next frame: keep it.
            const bool keep_last = s < len && b[len - 1] == '<';
            out.advance = static_cast<std::int64_t>(keep_last ? len - 1 : len);
            out.need = 0;
            return out;
        }
        const std::uint64_t left = len - i;
        // The kind stays at its default, kNeedMore. Here and in the incomplete-frame case below,
        // need is counted from the frame start, that is, after the first i bytes have been
        // dropped.
        if (left < kHeaderSize) {
            Next out;
            out.advance = static_cast<std::int64_t>(i);
            out.need = static_cast<std::int64_t>(kHeaderSize);
            return out;
        }
        bool stnc = false;
        // A "<h" without a valid header is passed over silently and the search goes on one byte
        // later; the failures further down are returned to the caller instead.
        if (!is_tag(b + i + 2, stnc) || b[i + 10] != 0x00 || b[i + 11] != '>') {
            s = i + 1;
            continue;
        }
        const std::uint64_t n = u32_le(b + i + 6);
        if (n > limit) {
            Next out;
            out.kind = Next::kFramingError;
            out.advance = static_cast<std::int64_t>(i + 1);
            out.message = "quadro com tamanho " + std::to_string(n) + " acima do limite";
            return out;
        }
        const std::uint64_t whole = n + kFrameOverhead;
        // With a 3-byte payload starting at i = 5, whole is 23: fewer than 28 bytes in the buffer
        // gives advance 5 and need 23, and a complete frame gives advance 28.
        if (left < whole) {
            Next out;
            out.advance = static_cast<std::int64_t>(i);
            out.need = static_cast<std::int64_t>(whole);
            return out;
        }
        const std::uint8_t* t = b + i + kHeaderSize + n;
        // The trailer must repeat the tag of its own header, so an STNC header closed by an STCP
        // trailer is refused.
        if (t[0] != '<' || std::memcmp(t + 1, b + i + 2, 4) != 0 || t[7] != '>') {
            Next out;
            out.kind = Next::kFramingError;
            out.advance = static_cast<std::int64_t>(i + 1);
            out.message = "trailer inválido";
            return out;
        }
        const std::span<const std::uint8_t> payload(b + i + kHeaderSize, n);
        const std::uint32_t carried = std::uint32_t(t[5]) | (std::uint32_t(t[6]) << 8);
        if (carried != checksum(payload)) {
            Next out;
            out.kind = Next::kBadChecksum;
            out.advance = static_cast<std::int64_t>(i + 1);
            return out;
        }
        Next out;
        out.kind = Next::kFrame;
        out.advance = static_cast<std::int64_t>(i + whole);
        out.tag = stnc ? kTagSTNC : kTagSTCP;
        // The view points into the caller's buffer, so it must be used or copied before those
        // bytes are dropped or moved.
        out.payload = payload;
        return out;
    }
}

}  // namespace nucleo::dash
