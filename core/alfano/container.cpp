// Writing and reading the ".alf" container. Every length read from the file is added in 64-bit
// arithmetic and compared with the container's size before use.
#include "alfano/container.h"

#include <cstring>

#include "alfano/memory.h"

namespace nucleo::alfano {

namespace {

void put_part(Bytes& out, std::span<const std::uint8_t> part) {
    const auto n = static_cast<std::uint32_t>(part.size());
    // The length goes out least significant byte first: a 128-byte entry is preceded by 80 00 00
    // 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), part.begin(), part.end());
}

std::uint64_t u32_at(const std::uint8_t* p) {
    std::uint32_t v;
    // Copied rather than read through a cast pointer, since a length can sit at any alignment
    // after a part of odd size.
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

Bytes encode_file(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> sectors,
                  std::span<const std::uint8_t> data) {
    Bytes out(kMagic, kMagic + kMagicSize);
    // The 12 is the three 4-byte lengths.
    out.reserve(kMagicSize + 12 + entry.size() + sectors.size() + data.size());
    put_part(out, entry);
    put_part(out, sectors);
    put_part(out, data);
    return out;
}

util::Result<Parts, Failure> decode_file(std::span<const std::uint8_t> file) {
    const std::uint64_t size = file.size();
    const std::uint8_t* b = file.data();
    auto bad = [] { return util::err(Failure::kInvalidFile); };
    // 10 is the magic plus the first length, the least that can be read before any part is known.
    if (size < 10 || std::memcmp(b, kMagic, kMagicSize) != 0) return bad();
    const std::uint64_t len1 = u32_at(b + 6);
    // Each check covers a part and the length after it, so the next read stays inside the file.
    // With parts of 128, 32 and 500 bytes, the second length is at 138, the third at 174, and the
    // file needs 678 bytes.
    if (size < len1 + 14) return bad();
    const std::uint64_t len2 = u32_at(b + len1 + 10);
    if (size < len1 + len2 + 18) return bad();
    const std::uint64_t len3 = u32_at(b + len1 + len2 + 14);
    if (size < len1 + len2 + len3 + 18) return bad();
    Parts p;
    p.entry = file.subspan(10, len1);
    p.sectors = file.subspan(len1 + 14, len2);
    p.data = file.subspan(len1 + len2 + 18, len3);
    // The entry must decode too, so a container of the right shape around an unused entry slot is
    // refused.
    if (!entry(p.entry)) return bad();
    return p;
}

}  // namespace nucleo::alfano
