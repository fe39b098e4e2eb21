// Alfano fixture writers: memory blocks, session header, samples, lap table, the ".alf" container
// and a whole download on a circular path.
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "fixture.h"

namespace fixture {

namespace {

// Builds Alfano session data byte by byte, with numbers stored low byte first. The block writers
// fill a zeroed buffer of fixed size at fixed offsets through the put helpers, which check no
// bounds, so the buffer must be sized beforehand. make_alfano_parts computes the samples of a
// circular drive, notes the memory address of each, and derives the lap table and entry block from
// the same numbers, which keeps the three parts consistent. make_alf then joins them in one
// container.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Keeps the low 24 bits and drops the rest: a lap of 30000 ms (0x7530) is stored as 30 75 00.
void put24(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 3; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

Bytes alfano_directory(std::uint16_t count, std::uint8_t first, std::uint32_t write_pointer) {
    Bytes b(128, 0);
    put16(b, 53, count);
    b[55] = first;
    put24(b, 78, write_pointer);
    return b;
}

Bytes alfano_entry(std::uint32_t start, std::uint32_t lap_table, std::uint8_t laps,
                   std::uint32_t best_lap_ms) {
    Bytes b(128, 0);
    put24(b, 0, start);
    put24(b, 3, lap_table);
    b[6] = laps;
    put24(b, 7, best_lap_ms);
    // The rest of the block holds each byte's own offset instead of zeros, so shifted or lost
    // bytes can be noticed.
    for (std::size_t i = 10; i < 128; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

Bytes alfano_header(const AlfanoHeader& h) {
    Bytes b(512, 0);
    b[0] = 0x80;
    b[1] = 0xFF;
    b[2] = 0xFE;
    b[3] = 0xFD;
    put24(b, 4, h.next);
    b[7] = h.hour;
    b[8] = h.minute;
    b[9] = h.second;
    b[10] = h.day;
    b[11] = h.month;
    b[12] = h.year;
    // Names are cut by bytes, to 20 here and 15 for the driver. Shorter ones end in the buffer's
    // zeros; one that fills its field has no terminator.
    std::memcpy(&b[108], h.track.data(), h.track.size() < 20 ? h.track.size() : 20);
    std::memcpy(&b[288], h.driver.data(), h.driver.size() < 15 ? h.driver.size() : 15);
    return b;
}

Bytes alfano_sample(const AlfanoSample& s) {
    Bytes b(s.marker ? 33 : 26, 0);
    // Millionths of a degree, signed: -23.7036 becomes -23703600 in two's complement.
    put32(b, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(s.lat * 1e6))));
    put32(b, 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(s.lon * 1e6))));
    put16(b, 8, static_cast<std::uint32_t>(std::llround(s.altitude * 10)));
    std::size_t at = 10;
    // The marker pushes the engine speed and all that follows 7 bytes back, from offset 10 to 17,
    // hence 33 bytes instead of 26.
    if (s.marker) {
        for (int i = 0; i < 7; ++i) b[10 + i] = 0x80;
        at = 17;
    }
    put16(b, at, s.rpm);
    put16(b, at + 2, static_cast<std::uint32_t>(std::llround(s.speed_kmh * 10)));
    put16(b, at + 8, static_cast<std::uint32_t>(std::llround(s.t1 * 10)));
    put16(b, at + 10, static_cast<std::uint32_t>(std::llround(s.t2 * 10)));
    return b;
}

Bytes alfano_lap_table(const std::vector<AlfanoSectorRecord>& sectors, std::size_t min_size) {
    Bytes b;
    for (const auto& s : sectors) {
        Bytes r(82, 0);
        r[0] = s.lap;
        r[1] = s.sector;
        r[9] = 0x80;
        put24(r, 10, s.address);
        put24(r, 13, s.ms);
        append(b, r);
    }
    // Pads but never cuts. Three laps of three sectors take 9 × 82 = 738 bytes, filled with 0xFF
    // up to the 1640 that make_alfano_parts asks for.
    if (b.size() < min_size) b.resize(min_size, 0xFF);
    return b;
}

Bytes alf_container(const Bytes& entry, const Bytes& sectors, const Bytes& data) {
    Bytes b = {'Z', 'V', 'A', 'L', 'F', '1'};
    // Each part follows its 4-byte length, in this fixed order; an empty part is just a zero
    // length.
    for (const Bytes* part : {&entry, &sectors, &data}) {
        Bytes len(4);
        put32(len, 0, static_cast<std::uint32_t>(part->size()));
        append(b, len);
        append(b, *part);
    }
    return b;
}

AlfanoParts make_alfano_parts(const AlfanoScenario& s) {
    Bytes data = alfano_header(s.header);
    const double v = s.speed_kmh / 3.6;
    // Angular speed in radians per second: 54 km/h is 15 m/s, and over an 80 m radius that gives
    // 0.1875.
    const double w = v / s.radius;
    const double k = std::cos(s.lat0 * std::numbers::pi / 180.0);
    const int total = s.lead + s.laps * s.sectors * s.sector_samples + s.tail;
    std::vector<std::uint32_t> address;
    for (int i = 0; i < total; ++i) {
        const double t = i * 0.1;
        AlfanoSample a;
        a.lat = s.lat0 + s.radius * std::sin(w * t) / 111320.0;
        a.lon = s.lon0 + s.radius * std::cos(w * t) / (111320.0 * k);
        a.altitude = 780;
        a.rpm = static_cast<std::uint16_t>(9000 + (i % 100));
        a.speed_kmh = s.speed_kmh;
        a.t1 = 55.5;
        a.t2 = 0;
        // Taken before the sample is appended, so it points at its first byte. The first sample
        // lies 512 bytes after the start, behind the header.
        address.push_back(s.start + static_cast<std::uint32_t>(data.size()));
        append(data, alfano_sample(a));
    }
    std::vector<AlfanoSectorRecord> sectors;
    for (int lap = 0; lap < s.laps; ++lap) {
        for (int sec = 0; sec < s.sectors; ++sec) {
            // Index of the first sample after the sector: 120 for the first with the default
            // numbers, 920 for the last of 950 samples. It must exist, so `tail` has to be at
            // least 1.
            const int end = s.lead + (lap * s.sectors + sec + 1) * s.sector_samples;
            sectors.push_back({static_cast<std::uint8_t>(lap + 1),
                               static_cast<std::uint8_t>(sec + 1),
                               address[static_cast<std::size_t>(end)],
                               static_cast<std::uint32_t>(s.sector_samples * 100)});
        }
    }
    Bytes table = alfano_lap_table(sectors, static_cast<std::size_t>(s.laps + 2) * 328);
    // All laps are equally long, so any lap's time is the best one: 3 × 100 × 100 = 30000 ms by
    // default.
    Bytes entry = alfano_entry(s.start, s.lap_table, static_cast<std::uint8_t>(s.laps),
                               static_cast<std::uint32_t>(s.sectors * s.sector_samples * 100));
    return AlfanoParts{std::move(entry), std::move(table), std::move(data)};
}

Bytes make_alf(const AlfanoScenario& s) {
    const AlfanoParts p = make_alfano_parts(s);
    return alf_container(p.entry, p.sectors, p.data);
}

}  // namespace fixture
