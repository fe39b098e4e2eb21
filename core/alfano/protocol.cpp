// Frames, reply checks and GPS re-timing.
#include "alfano/protocol.h"

namespace nucleo::alfano {

namespace {
// Over zero bytes the result is 0. A change to one byte always changes the XOR, while two equal
// changes in the same bits cancel out.
std::uint8_t xor_of(const std::uint8_t* p, std::size_t n) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}
}  // namespace

Bytes frame(Command command, std::string_view pin, std::int64_t a, std::int64_t b) {
    Bytes f(kFrameSize, 0);
    // Shifts of the unsigned copy take the low bits of a negative number as well.
    const auto ua = static_cast<std::uint64_t>(a);
    switch (command) {
        case Command::kOpen: {
            f[0] = kCodeOpen;
            // A long pin is cut to six characters and a short one filled on the right with the
            // character 0: "12" is sent as "120000".
            const std::size_t n = pin.size() < 6 ? pin.size() : 6;
            for (std::size_t i = 0; i < 6; ++i) {
                f[1 + i] = i < n ? static_cast<std::uint8_t>(pin[i]) : std::uint8_t{'0'};
            }
            break;
        }
        case Command::kIdentify: {
            f[0] = kCodeIdentify;
            const std::uint8_t tail[7] = {0x07, 0x02, 0x00, 0x00, 0x00, 0x50, 0x09};
            for (int i = 0; i < 7; ++i) f[1 + i] = tail[i];
            break;
        }
        case Command::kBlock:
            f[0] = kCodeBlock;
            // Low byte first, 16 bits: block 300 goes out as 0x2C, 0x01.
            f[1] = static_cast<std::uint8_t>(ua);
            f[2] = static_cast<std::uint8_t>(ua >> 8);
            f[4] = 0x80;
            break;
        case Command::kPages:
            // The address takes 24 bits, low byte first, and the page count 8, so a count of 256
            // would be sent as 0.
            f[0] = kCodePages;
            f[1] = static_cast<std::uint8_t>(ua);
            f[2] = static_cast<std::uint8_t>(ua >> 8);
            f[3] = static_cast<std::uint8_t>(ua >> 16);
            f[4] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(b));
            break;
    }
    // Must come after the switch, since it covers the code and parameters.
    f[kFrameSize - 1] = xor_of(f.data(), kFrameSize - 1);
    return f;
}

util::Result<Bytes, Failure> block_payload(std::span<const std::uint8_t> reply) {
    // Checked before the XOR reads byte 128; bytes beyond the first 129 are ignored.
    if (reply.size() < kBlockSize + 1) return util::err(Failure::kShortReply);
    if (xor_of(reply.data(), kBlockSize) != reply[kBlockSize]) {
        return util::err(Failure::kBadChecksum);
    }
    return Bytes(reply.begin(), reply.begin() + kBlockSize);
}

util::Result<Bytes, Failure> pages_payload(std::span<const std::uint8_t> reply,
                                           std::int64_t count) {
    // Returns before the cast, which would turn a negative count into a huge one.
    if (count < 1) return Bytes{};
    const std::uint64_t n = static_cast<std::uint64_t>(count);
    // 257 × n in 64 bits: a count too large for the reply is simply a short reply.
    if (n > reply.size() / (kPageSize + 1)) return util::err(Failure::kShortReply);
    Bytes out;
    out.reserve(n * kPageSize);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* page = reply.data() + i * (kPageSize + 1);
        // One bad page fails the whole reply, and pages already copied are discarded.
        if (xor_of(page, kPageSize) != page[kPageSize]) return util::err(Failure::kBadChecksum);
        out.insert(out.end(), page, page + kPageSize);
    }
    return out;
}

std::vector<telemetry::Gps> synced(const std::vector<telemetry::Gps>& fixes) {
    // Speeds are looked up in this copy of the unshifted series, so moving one fix does not affect
    // the next.
    std::vector<double> t(fixes.size()), v(fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        t[i] = fixes[i].t;
        v[i] = fixes[i].speed;
    }
    std::vector<telemetry::Gps> out;
    out.reserve(fixes.size());
    for (const auto& f : fixes) {
        telemetry::Gps g;
        g.t = f.t - 0.25;
        g.lat = f.lat;
        g.lon = f.lon;
        g.altitude = f.altitude;
        // A fix at 10.00 s moves to 9.75 s and takes the speed at 9.63 s, or keeps its own speed
        // when the look-up gives none.
        g.speed = telemetry::value_at(t, v, false, f.t - 0.37).value_or(f.speed);
        out.push_back(g);
    }
    return out;
}

}  // namespace nucleo::alfano
