// Decoders of the Alfano memory records.
#include "alfano/memory.h"

#include <cstdio>

namespace nucleo::alfano {

namespace {

std::uint32_t u24(const std::uint8_t* p) {
    // Low byte first: 40 E2 01 gives 0x01E240, which is 123456.
    return p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
}

// Printable ASCII from p, at most n bytes, spaces and tabs trimmed; empty when the bytes end first.
std::string text_field(std::span<const std::uint8_t> b, std::size_t p, std::size_t n) {
    // The whole field has to be present, even when its text would end sooner.
    if (b.size() < p + n) return {};
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = b[p + i];
        // The first byte outside printable ASCII ends the text, so padding and whatever follows it
        // are dropped.
        if (c < 0x20 || c > 0x7E) break;
        s.push_back(static_cast<char>(c));
    }
    std::size_t a = 0, e = s.size();
    while (a < e && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (e > a && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(a, e - a);
}

}  // namespace

std::optional<Directory> directory(std::span<const std::uint8_t> b) {
    // 81 bytes reach the end of the last field read, the three bytes at 78.
    if (b.size() < 81) return std::nullopt;
    Directory d;
    d.count = b[53] | (b[54] << 8);
    d.first = b[55];
    // The count is stored in two bytes but accepted only from 1 to 255, so a block filled with FF,
    // which reads as 65535, is no directory.
    if (d.count == 0 || d.count > 255 || d.first < 18) return std::nullopt;
    d.writePointer = u24(&b[78]);
    return d;
}

std::optional<Entry> entry(std::span<const std::uint8_t> b) {
    if (b.size() < 128) return std::nullopt;
    Entry e;
    e.start = u24(&b[0]);
    e.lapTable = u24(&b[3]);
    if (e.start == kEmptyAddress || e.lapTable == kEmptyAddress) return std::nullopt;
    e.laps = b[6];
    const std::uint32_t best = u24(&b[7]);
    // 0 and 0xFFFFFF both mean no best lap and leave the field unset; the entry itself remains
    // valid.
    if (best >= 1 && best <= 0xFFFFFE) e.bestLapMs = best;
    return e;
}

std::optional<Header> header(std::span<const std::uint8_t> b) {
    // 13 bytes are enough for the marker, the next address and the date. Track needs 128 bytes and
    // driver 303; with fewer, they come back empty.
    if (b.size() < 13 || b[0] != 0x80 || b[1] != 0xFF || b[2] != 0xFE || b[3] != 0xFD) {
        return std::nullopt;
    }
    const unsigned hour = b[7], minute = b[8], second = b[9], day = b[10], month = b[11];
    // Each value is checked on its own range, not against the month's length, so 31/02 passes.
    if (hour > 23 || minute > 59 || second > 59 || day < 1 || day > 31 || month < 1 || month > 12) {
        return std::nullopt;
    }
    const unsigned year = 2000 + b[12];
    Header h;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", day, month, year);
    h.date = buf;
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", hour, minute, second);
    h.time = buf;
    h.track = text_field(b, 108, 20);
    // A leading "*P*" is not part of the name. The rest is trimmed again, so "*P* Interlagos"
    // becomes "Interlagos".
    if (h.track.size() >= 3 && h.track.compare(0, 3, "*P*") == 0) {
        std::string rest = h.track.substr(3);
        std::size_t a = 0, e = rest.size();
        while (a < e && (rest[a] == ' ' || rest[a] == '\t')) ++a;
        while (e > a && (rest[e - 1] == ' ' || rest[e - 1] == '\t')) --e;
        h.track = rest.substr(a, e - a);
    }
    h.driver = text_field(b, 288, 15);
    h.next = u24(&b[4]);
    return h;
}

std::vector<Sector> sectors(std::span<const std::uint8_t> t) {
    std::vector<Sector> out;
    // Testing at against the size first keeps the unsigned subtraction from wrapping. A partial
    // record at the end is ignored.
    for (std::size_t at = 0; at <= t.size() && t.size() - at >= kSectorRecord;
         at += kSectorRecord) {
        const std::uint8_t* r = t.data() + at;
        // The first record without the 0x80 mark, or with lap or sector 0, ends the table; those
        // before it are kept.
        if (r[9] != 0x80 || r[0] == 0 || r[1] == 0) break;
        out.push_back(Sector{r[0], r[1], u24(r + 10), u24(r + 13)});
    }
    return out;
}

}  // namespace nucleo::alfano
