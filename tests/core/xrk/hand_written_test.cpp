// The smallest session the XRK reader accepts, written here byte by byte from the format's
// description rather than by our fixture writer (which shares the reader's reading of the layout):
// the six texts, one channel with one "(S" and one "(M" record, one lap, and the 20 GPS fixes the
// reader needs (a file with a single fix is refused for that). Every field is checked read back
// through operation 10.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "CoreReply.h"
#include "codec/session.h"
#include "ffi/ffi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void i32(Bytes& b, std::int32_t v) { u32(b, static_cast<std::uint32_t>(v)); }
void text(Bytes& b, std::string_view s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? s[i] : 0);
}

// A tagged record: "<h", four tag bytes, u32 L, one free byte, ">", the payload, "<", the tag
// again, two free bytes, ">".
void record(Bytes& f, const char (&tag)[4], const Bytes& payload) {
    f.push_back('<');
    f.push_back('h');
    for (int i = 0; i < 3; ++i) f.push_back(static_cast<std::uint8_t>(tag[i]));
    f.push_back(0);
    u32(f, static_cast<std::uint32_t>(payload.size()));
    f.push_back(0);
    f.push_back('>');
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back('<');
    for (int i = 0; i < 3; ++i) f.push_back(static_cast<std::uint8_t>(tag[i]));
    f.push_back(0);
    f.push_back(0);
    f.push_back(0);
    f.push_back('>');
}

Bytes texto(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fix k: on the equator at longitude 0 and k metres east of it (ECEF Y), heading east at
// 10 m/s, one every 0.1 s from 1.0 s of session time.
Bytes gps(int k) {
    Bytes p;
    i32(p, 1000 + 100 * k);    // 0: session time, ms
    u32(p, 500000 + 100 * k);  // 4: receiver time stamp, ms
    p.resize(14, 0xEE);        // 8-13: not read
    p.push_back(3);            // 14: fix type
    p.push_back(0xEE);         // 15: not read
    i32(p, 637813700);         // 16: X, cm (the WGS 84 equatorial radius)
    i32(p, 100 * k);           // 20: Y, cm
    i32(p, 0);                 // 24: Z, cm
    u32(p, 150);               // 28: position accuracy, cm
    i32(p, 0);                 // 32: velocity X, cm/s
    i32(p, 1000);              // 36: velocity Y, cm/s
    i32(p, 0);                 // 40: velocity Z, cm/s
    u32(p, 50);                // 44: speed accuracy, cm/s
    p.resize(51, 0xEE);        // 48-50: not read
    p.push_back(9);            // 51: satellites
    p.resize(56, 0xEE);        // 52-55: not read
    return p;
}

Bytes arquivo(int fixes) {
    Bytes f;
    record(f, "RCR", texto("Ana Souza"));
    record(f, "TRK", texto(std::string_view("Interlagos\0lixo", 15)));
    record(f, "VEH", texto("  Kart 7\t"));
    record(f, "CMP", texto("Copa"));
    record(f, "TMD", texto("05/03/2024"));
    record(f, "TMT", texto("14:30:00"));

    Bytes chs;
    u16(chs, 5);               // 0: channel index
    chs.resize(12, 0);         // 2-11: not read
    chs.push_back(0x80 | 15);  // 12: unit code (rpm; the high bit is not read)
    chs.resize(20, 0);
    chs.push_back(0);  // 20: sample format
    chs.resize(24, 0);
    text(chs, "RPM", 8);          // 24: short name
    text(chs, "Engine RPM", 24);  // 32: long name
    chs.resize(64, 0);
    u32(chs, 50000);  // 64: sample interval, µs
    chs.resize(72, 0);
    chs.push_back(2);  // 72: sample size
    chs.resize(76, 0);
    record(f, "CHS", chs);

    // "(S": time 1000 ms, channel 5, one i16 sample 8000.
    f.insert(f.end(), {'(', 'S'});
    u32(f, 1000);
    u16(f, 5);
    u16(f, 8000);
    f.push_back(')');
    // "(M": time 1100 ms, channel 5, two samples 8100 and -1.
    f.insert(f.end(), {'(', 'M'});
    u32(f, 1100);
    u16(f, 5);
    u16(f, 2);
    u16(f, 8100);
    u16(f, 0xFFFF);
    f.push_back(')');

    Bytes lap;
    lap.push_back(0);  // 0: not read
    lap.push_back(0);  // 1: must be 0
    u16(lap, 1);       // 2: number
    u32(lap, 1900);    // 4: duration, ms
    u32(lap, 0);       // 8: not read
    u32(lap, 0x306);   // 12: kind word (in; the first lap is out whatever it says)
    u32(lap, 2900);    // 16: end, ms
    record(f, "LAP", lap);

    for (int k = 0; k < fixes; ++k) record(f, "GPS", gps(k));
    return f;
}

using Resposta = velmora_test::CoreReply;

Resposta parse(const Bytes& file) { return velmora_test::callWithBytes(10, file); }

TEST(XrkEscritoAMao, SmallestSessionReadsBackEveryField) {
    const Resposta r = parse(arquivo(20));
    ASSERT_TRUE(r.ok) << r.domain << "/" << r.code;
    nucleo::wire::R in(r.body.data(), r.body.size());
    const nucleo::telemetry::Session s = nucleo::codec::get_session(in);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.left(), 0u);

    EXPECT_EQ(s.driver, "Ana Souza");
    EXPECT_EQ(s.track, "Interlagos");  // cut at the zero byte
    EXPECT_EQ(s.vehicle, "Kart 7");    // white space trimmed
    EXPECT_EQ(s.championship, "Copa");
    EXPECT_EQ(s.date, "05/03/2024");
    EXPECT_EQ(s.time, "14:30:00");

    ASSERT_EQ(s.laps.size(), 1u);
    EXPECT_EQ(s.laps[0].number, 1);
    EXPECT_EQ(s.laps[0].start, 1.0);
    EXPECT_EQ(s.laps[0].end, 2.9);
    EXPECT_EQ(s.laps[0].kind, nucleo::telemetry::LapKind::out);

    ASSERT_EQ(s.gps.size(), 20u);
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const auto& g = s.gps[static_cast<std::size_t>(k)];
        EXPECT_EQ(g.t, (1000 + 100 * k) / 1000.0);
        EXPECT_EQ(g.lat, 0.0);
        EXPECT_NEAR(g.lon, k / 6378137.0 * 180 / std::numbers::pi, 1e-12);
        EXPECT_NEAR(g.altitude, 0.0, 1e-4);
        EXPECT_EQ(g.speed, 10.0);
        EXPECT_EQ(g.satellites, 9);
        EXPECT_EQ(g.posAccuracy, 1.5);
        EXPECT_EQ(g.speedAccuracy, 0.5);
        ASSERT_TRUE(g.course.has_value());
        EXPECT_NEAR(*g.course, std::numbers::pi / 2, 1e-12);  // east
    }

    // The ten GPS-derived channels come first, then the logged one.
    ASSERT_EQ(s.channels.size(), 11u);
    EXPECT_EQ(s.channels[0].id, "gpsSpeed");
    const auto& c = s.channels[10];
    EXPECT_EQ(c.id, "RPM");
    EXPECT_EQ(c.name, "Engine RPM");
    EXPECT_EQ(c.unit, "rpm");
    // Sample j of a record: its time / 1000 + j × the interval (50,000 µs).
    EXPECT_EQ(c.times, (std::vector<double>{1000 / 1000.0, 1100 / 1000.0, 1100 / 1000.0 + 0.05}));
    EXPECT_EQ(c.values, (std::vector<double>{8000, 8100, -1}));
    EXPECT_FALSE(c.stepped);
}

TEST(XrkEscritoAMao, OneFixIsTooFewForASession) {
    const Resposta um = parse(arquivo(1));
    EXPECT_FALSE(um.ok);
    EXPECT_EQ(um.domain, 1u);
    EXPECT_EQ(um.code, 4u);  // fewer than 20 GPS fixes
    const Resposta dezenove = parse(arquivo(19));
    EXPECT_EQ(dezenove.code, 4u);
}

}  // namespace
