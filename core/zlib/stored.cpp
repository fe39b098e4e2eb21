// The stored-stream writer: wraps bytes as a zlib stream without compressing, so that tools and
// the simulated dash can make valid XRZ files from XRK bytes.
#include "zlib/zlib.h"

namespace nucleo::zlib {

namespace {
constexpr std::size_t kMaxBlock = 65535;
}

Bytes stored_stream(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    const std::size_t blocks = n == 0 ? 1 : (n + kMaxBlock - 1) / kMaxBlock;
    Bytes out;
    out.reserve(2 + 5 * blocks + n + 4);
    out.push_back(0x78);
    out.push_back(0x01);
    std::size_t at = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t len = n - at < kMaxBlock ? n - at : kMaxBlock;
        const auto l = static_cast<std::uint16_t>(len);
        const auto nl = static_cast<std::uint16_t>(~l);
        out.push_back(i + 1 == blocks ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(l & 0xFF));
        out.push_back(static_cast<std::uint8_t>(l >> 8));
        out.push_back(static_cast<std::uint8_t>(nl & 0xFF));
        out.push_back(static_cast<std::uint8_t>(nl >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    const std::uint32_t sum = adler32(data);
    out.push_back(static_cast<std::uint8_t>(sum >> 24));
    out.push_back(static_cast<std::uint8_t>(sum >> 16));
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    out.push_back(static_cast<std::uint8_t>(sum));
    return out;
}

}  // namespace nucleo::zlib
