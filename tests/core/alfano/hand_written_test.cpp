// The smallest Alfano download the parser makes a session of, written here byte by byte from the
// container, entry, header, lap table and sample layouts rather than by our fixture writer: one
// lap of one sector, one logged channel (engine speed; both temperatures zero), and the 20
// samples the parser needs (a download with fewer is refused for that). Every field of the
// session is checked read back through operation 89. The kart moves at 1 m/s, below the speed at
// which the parser estimates dropped samples, so every sample is one period after the last.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CoreReply.h"
#include "codec/session.h"
#include "ffi/ffi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = 0x001000;  // the entry's start: the data part's first address
constexpr int kSamples = 20;
constexpr std::size_t kHeader = 512;  // the first two pages of the data: the session header
constexpr std::int32_t kLat = -23'500'000, kLon = -46'600'000;  // millionths of a degree

void u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u24(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_at(Bytes& b, std::size_t at, std::string_view text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

std::uint32_t sample_address(int k) { return kBase + static_cast<std::uint32_t>(kHeader + 26 * k); }

Bytes entry() {
    Bytes e;
    u24(e, kBase);   // 0: start
    u24(e, 0x800);   // 3: lap table
    e.push_back(1);  // 6: laps
    u24(e, 1900);    // 7: best lap, ms
    e.resize(128, 0xEE);
    return e;
}

// One record: lap 1, sector 1, ending at the last sample, 1,900 ms.
Bytes lap_table() {
    Bytes t;
    t.push_back(1);                        // 0: lap
    t.push_back(1);                        // 1: sector
    t.resize(9, 0);                        // 2-8: not read
    t.push_back(0x80);                     // 9: marker
    u24(t, sample_address(kSamples - 1));  // 10: address
    u24(t, 1900);                          // 13: ms
    t.resize(82, 0);
    return t;
}

Bytes data() {
    Bytes d(kHeader, 0);
    d[0] = 0x80, d[1] = 0xFF, d[2] = 0xFE, d[3] = 0xFD;  // marker
    d[4] = 0x56, d[5] = 0x34, d[6] = 0x12;               // next: 0x123456
    d[7] = 14, d[8] = 30, d[9] = 5;                      // 14:30:05
    d[10] = 5, d[11] = 3, d[12] = 24;                    // 05/03/2024
    put_at(d, 108, "*P*  Interlagos ");                  // track, 20 bytes
    put_at(d, 288, "Ana Souza");                         // driver, 15 bytes
    for (int k = 0; k < kSamples; ++k) {
        Bytes s;
        u32(s, static_cast<std::uint32_t>(kLat + 10 * k));  // 0: latitude, 1.1 m north each
        u32(s, static_cast<std::uint32_t>(kLon));           // 4: longitude
        u16(s, 7000);                                       // 8: altitude × 10
        u16(s, static_cast<std::uint16_t>(8000 + 10 * k));  // 10: engine speed
        u16(s, 36);                                         // 12: km/h × 10 (1 m/s)
        s.resize(18, 0);                                    // 14-17: not used
        u16(s, 0);                                          // 18: temperature 1 × 10
        u16(s, 0);                                          // 20: temperature 2 × 10
        s.resize(26, 0);                                    // 22-25: not used
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

Bytes container(const Bytes& data_part) {
    Bytes c = {'Z', 'V', 'A', 'L', 'F', '1'};
    for (const Bytes& part : {entry(), lap_table(), data_part}) {
        u32(c, static_cast<std::uint32_t>(part.size()));
        c.insert(c.end(), part.begin(), part.end());
    }
    return c;
}

using Resposta = velmora_test::CoreReply;

Resposta parse(const Bytes& file) { return velmora_test::callWithBytes(89, file); }

TEST(AlfanoEscritoAMao, SmallestSessionReadsBackEveryField) {
    const Resposta r = parse(container(data()));
    ASSERT_TRUE(r.ok) << r.domain << "/" << r.code;
    nucleo::wire::R in(r.body.data(), r.body.size());
    const nucleo::telemetry::Session s = nucleo::codec::get_session(in);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.left(), 0u);

    EXPECT_EQ(s.driver, "Ana Souza");
    EXPECT_EQ(s.track, "Interlagos");  // after "*P*", blanks trimmed
    EXPECT_EQ(s.vehicle, "");
    EXPECT_EQ(s.championship, "");
    EXPECT_EQ(s.date, "05/03/2024");
    EXPECT_EQ(s.time, "14:30:05");

    // The sector ends at the last sample: one timed lap over 1.9 s, nothing after it.
    ASSERT_EQ(s.laps.size(), 1u);
    EXPECT_EQ(s.laps[0].number, 1);
    EXPECT_EQ(s.laps[0].start, 0.0);
    EXPECT_EQ(s.laps[0].end, 1.9);
    EXPECT_EQ(s.laps[0].kind, nucleo::telemetry::LapKind::timed);

    // Samples 0-18 share the sector's 1.9 s; the last one starts the time after it.
    auto sample_time = [](int k) { return k < kSamples - 1 ? k * 1.9 / 19 : 1.9; };

    // Fixes: one per sample at its GPS time (here the sample time) 0.25 s earlier.
    ASSERT_EQ(s.gps.size(), static_cast<std::size_t>(kSamples));
    for (int k = 0; k < kSamples; ++k) {
        SCOPED_TRACE(k);
        const auto& g = s.gps[static_cast<std::size_t>(k)];
        EXPECT_NEAR(g.t, k * 0.1 - 0.25, 1e-9);
        EXPECT_EQ(g.lat, (kLat + 10 * k) / 1e6);
        EXPECT_EQ(g.lon, kLon / 1e6);
        EXPECT_EQ(g.altitude, 700.0);
        EXPECT_EQ(g.speed, 1.0);
        EXPECT_EQ(g.satellites, 0);
        EXPECT_EQ(g.posAccuracy, 0.0);
        EXPECT_EQ(g.speedAccuracy, 0.0);
        EXPECT_FALSE(g.course.has_value());
    }

    // The GPS-derived channels without the three the logger has no data for, then the one
    // logged channel with a value (both temperatures are zero throughout).
    ASSERT_EQ(s.channels.size(), 8u);
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string& id = s.channels[i].id;
        EXPECT_TRUE(id != "gpsPosAcc" && id != "gpsSpdAcc" && id != "gpsNsat") << id;
    }
    const auto& rpm = s.channels[7];
    EXPECT_EQ(rpm.id, "RPM");
    EXPECT_EQ(rpm.name, "RPM");
    EXPECT_EQ(rpm.unit, "rpm");
    EXPECT_FALSE(rpm.stepped);
    ASSERT_EQ(rpm.times.size(), static_cast<std::size_t>(kSamples));
    for (int k = 0; k < kSamples; ++k) {
        EXPECT_NEAR(rpm.times[static_cast<std::size_t>(k)], sample_time(k), 1e-12) << k;
        EXPECT_EQ(rpm.values[static_cast<std::size_t>(k)], 8000 + 10 * k) << k;
    }
}

TEST(AlfanoEscritoAMao, NineteenSamplesAreTooFewAndABadMarkerIsNoHeader) {
    Bytes short_data = data();
    short_data.resize(kHeader + 26 * 19);
    const Resposta few = parse(container(short_data));
    EXPECT_FALSE(few.ok);
    EXPECT_EQ(few.domain, 1u);
    EXPECT_EQ(few.code, 4u);
    Bytes no_marker = data();
    no_marker[3] = 0xFC;
    const Resposta bad = parse(container(no_marker));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.domain, 3u);
    EXPECT_EQ(bad.code, 3u);
}

}  // namespace
