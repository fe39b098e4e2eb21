// The session model's wire layouts: exact lap bytes, lenient lap kinds, GPS columns that must
// agree, absent courses, one-fix lists and the whole session round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codec/session.h"

namespace {

using namespace nucleo;
using telemetry::Gps;
using telemetry::Lap;
using telemetry::LapKind;

// Copies the written bytes so that a test can patch or cut them without touching the writer. The
// braces pick the vector's range constructor, since pointers do not convert to bytes.
std::vector<std::uint8_t> bytes_of(wire::W& w) { return {w.data(), w.data() + w.size()}; }

// Builds a fix whose latitude moves with t, so two fixes at different times never compare equal
// and a swapped order would show. The other columns are constant, and the course is absent unless
// given.
Gps fix(double t, std::optional<double> course = std::nullopt) {
    Gps g;
    g.t = t;
    g.lat = -23.5 + t * 1e-5;
    g.lon = -46.6;
    g.speed = 12.5;
    g.altitude = 760;
    g.satellites = 11;
    g.posAccuracy = 0.8;
    g.speedAccuracy = 0.3;
    g.course = course;
    return g;
}

TEST(SessionCodec, LapIsTwentyFiveBytesAndKindSevenReadsAsTimed) {
    wire::W w;
    codec::put_lap(w, Lap{3, 10.5, 71.25, LapKind::in});
    auto b = bytes_of(w);
    // Two f64 times and the kind byte take 17 of the 25 bytes, which leaves eight for the lap
    // number. The kind is the last byte, at offset 24.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[24], 2);
    // An unknown kind must not fail the read: the lap comes back as timed with its number and
    // times intact, and the reader stays ok.
    b[24] = 7;
    wire::R r(b.data(), b.size());
    Lap back = codec::get_lap(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(back, (Lap{3, 10.5, 71.25, LapKind::timed}));
}

TEST(SessionCodec, OutAndInLapsSurviveARoundTrip) {
    std::vector<Lap> laps = {
        {0, 0, 50, LapKind::out}, {1, 50, 110, LapKind::timed}, {2, 110, 180, LapKind::in}};
    wire::W w;
    codec::put_laps(w, laps);
    auto b = bytes_of(w);
    wire::R r(b.data(), b.size());
    EXPECT_EQ(codec::get_laps(r), laps);
    EXPECT_TRUE(r.ok());
}

TEST(SessionCodec, GpsFixWithoutCourseWritesFlagZeroAndReadsBackAbsent) {
    wire::W w;
    codec::put_gps(w, {fix(1.0), fix(1.1, 0.75)});
    auto b = bytes_of(w);
    // u32 n, eight columns of (u32 + 2 f64), then the course: u32, two flags, two f64.
    const std::size_t course_at = 4 + 8 * (4 + 16);
    // With two fixes, the course column starts at 4 + 8 * 20 = 164 and the whole list takes 186
    // bytes.
    ASSERT_EQ(b.size(), course_at + 4 + 2 + 16);
    EXPECT_EQ(b[course_at + 4], 0);
    EXPECT_EQ(b[course_at + 5], 1);
    // An absent course still takes its eight bytes, written as zeros, so the column's size depends
    // only on the number of fixes. The flag, not the zero, says that it is absent.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[course_at + 6 + i], 0);
    wire::R r(b.data(), b.size());
    auto back = codec::get_gps(r);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], fix(1.0));
    EXPECT_FALSE(back[0].course.has_value());
    EXPECT_EQ(back[1], fix(1.1, 0.75));
}

TEST(SessionCodec, GpsListWhoseSpeedColumnIsOneShortIsMalformed) {
    wire::W w;
    // The list's own count says two fixes. Each column then repeats its length, and that is what
    // lets the reader notice the short one.
    w.u32(2);
    std::vector<double> two = {1, 2}, one = {3};
    w.f64s(two);  // t
    w.f64s(two);  // lat
    w.f64s(two);  // lon
    w.f64s(one);  // speed, one value short
    for (int i = 0; i < 4; ++i) w.f64s(two);
    std::vector<std::optional<double>> course(2);
    w.opt_f64s(course);
    auto b = bytes_of(w);
    wire::R r(b.data(), b.size());
    auto back = codec::get_gps(r);
    EXPECT_FALSE(r.ok());
    // Nothing partial is returned: the three good columns read before the mismatch are dropped
    // too.
    EXPECT_TRUE(back.empty());
}

TEST(SessionCodec, SatellitesThatAreNotFiniteAreRefusedNotCast) {
    wire::W w;
    codec::put_gps(w, {fix(0)});
    auto b = bytes_of(w);
    const double nan = std::nan("");
    // With one fix each column is 12 bytes, a u32 count and one f64. The offset 4 + 5 * 12 + 4 =
    // 68 therefore skips the list count, five columns and this column's own count.
    std::memcpy(b.data() + 4 + 5 * 12 + 4, &nan, 8);  // satellites column's value
    wire::R r(b.data(), b.size());
    codec::get_gps(r);
    EXPECT_FALSE(r.ok());
}

// Only our writers send satellite counts, always whole: a count that is not whole is refused,
// like one that is not finite, rather than truncated into a number nobody sent.
TEST(SessionCodec, SatellitesThatAreNotWholeAreRefused) {
    // Negative whole counts pass, since only wholeness and range are checked. -0.5 would truncate
    // to 0, and 4.9e-324 is the smallest positive double, so a tolerance around zero would wrongly
    // let it in. 1e300 has no fraction at all and has to be refused for its size.
    const std::pair<double, bool> casos[] = {{7.0, true},    {0.0, true},      {-3.0, true},
                                             {2.5, false},   {7.9, false},     {-0.5, false},
                                             {1e300, false}, {4.9e-324, false}};
    for (auto [v, aceito] : casos) {
        SCOPED_TRACE(v);
        wire::W w;
        codec::put_gps(w, {fix(0)});
        auto b = bytes_of(w);
        std::memcpy(b.data() + 4 + 5 * 12 + 4, &v, 8);
        wire::R r(b.data(), b.size());
        auto back = codec::get_gps(r);
        EXPECT_EQ(r.ok(), aceito);
        if (aceito) {
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(static_cast<double>(back[0].satellites), v);
        }
    }
}

TEST(SessionCodec, OneFixTravelsAsAListAndAnEmptyListIsAbsent) {
    wire::W w;
    // A single fix has no layout of its own: it is a list of one. Reading both lists from one
    // reader also shows that the empty one is consumed and leaves the reader ok.
    codec::put_one_gps(w, fix(2.0, 1.0));
    codec::put_gps(w, {});
    auto b = bytes_of(w);
    wire::R r(b.data(), b.size());
    auto one = codec::get_one_gps(r);
    auto none = codec::get_one_gps(r);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, fix(2.0, 1.0));
    EXPECT_FALSE(none.has_value());
}

TEST(SessionCodec, OptionalGpsListHonoursItsFlag) {
    wire::W w;
    // The first flag stands alone with no list behind it, so reading an absent list must consume
    // exactly one byte or the second read goes wrong. The second flag is 5: any non-zero value
    // counts as present, not just 1.
    w.u8(0);
    w.u8(5);
    codec::put_gps(w, {fix(0), fix(0.1)});
    auto b = bytes_of(w);
    wire::R r(b.data(), b.size());
    EXPECT_FALSE(codec::get_opt_gps(r).has_value());
    auto present = codec::get_opt_gps(r);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(present.has_value());
    EXPECT_EQ(present->size(), 2u);
}

TEST(SessionCodec, ChannelWithTimesAndValuesOfDifferentLengthsIsMalformed) {
    wire::W w;
    w.str("rpm");
    w.str("RPM");
    w.str("rpm");
    // Both columns are well formed by themselves, three times against two values; only comparing
    // their lengths reveals the fault.
    std::vector<double> times = {0, 1, 2}, values = {1, 2};
    w.f64s(times);
    w.f64s(values);
    w.u8(0);
    auto b = bytes_of(w);
    wire::R r(b.data(), b.size());
    codec::get_channel(r);
    EXPECT_FALSE(r.ok());
}

TEST(SessionCodec, WholeSessionRoundTripsAndAnyCutIsMalformed) {
    telemetry::Session s;
    s.driver = "João";
    s.track = "Interlagos";
    s.vehicle = "Kart 12";
    s.championship = "Copa";
    s.date = "16/12/2026";
    s.time = "14:03";
    s.laps = {{1, 0, 61.2, LapKind::out}, {2, 61.2, 120.0, LapKind::timed}};
    s.channels = {telemetry::Channel::make("RPM", "Engine RPM", "rpm", {0, 0.5}, {9000, 9100})};
    // The second channel is a copy of the first with another id and the stepped flag set, so the
    // round trip covers both states of the flag. std::vector allows pushing one of its own
    // elements, even when it has to grow.
    s.channels.push_back(s.channels[0]);
    s.channels[1].id = "Gear";
    s.channels[1].stepped = true;
    s.gps = {fix(0, 0.1), fix(0.1), fix(0.2, -3.0)};
    wire::W w;
    codec::put_session(w, s);
    auto b = bytes_of(w);
    {
        wire::R r(b.data(), b.size());
        EXPECT_EQ(codec::get_session(r), s);
        EXPECT_TRUE(r.ok());
    }
    // Tries each shorter prefix, from no bytes at all to one byte missing. None may read as a
    // complete session, so a new field at the end of the layout must not be optional.
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        wire::R r(b.data(), cut);
        codec::get_session(r);
        EXPECT_FALSE(r.ok()) << "cut at " << cut;
    }
}

// The size computed ahead is the size written, and the writer that gives the session up writes
// the same bytes (and leaves no samples behind).
TEST(SessionCodec, SizeAheadMatchesTheBytesAndTheConsumingWriterWritesTheSame) {
    telemetry::Session s;
    s.driver = "Zé";
    s.date = "01/02/2027";
    s.laps = {{1, 0, 61.2, LapKind::out}, {2, 61.2, 120.0, LapKind::timed}};
    s.channels = {telemetry::Channel::make("RPM", "Engine RPM", "rpm", {0, 0.5, 1}, {1, 2, 3}),
                  telemetry::Channel::make("gpsSpeed", "GPS Speed", "km/h", {}, {})};
    s.gps = {fix(0, 0.1), fix(0.1), fix(0.2, -3.0)};
    // Runs once without fixes and once with all three, because the size has to be right for an
    // empty GPS list as well; the channel without samples covers the same case for its columns.
    for (std::size_t fixes : {std::size_t{0}, std::size_t{3}}) {
        telemetry::Session t = s;
        t.gps.resize(fixes);
        wire::W plain;
        codec::put_session(plain, t);
        EXPECT_EQ(codec::session_size(t), plain.size()) << fixes;
        wire::W given;
        // The consuming writer gets its own copy, so t is still whole for the comparison with the
        // plain bytes.
        telemetry::Session u = t;
        codec::put_session(given, std::move(u));
        EXPECT_EQ(bytes_of(given), bytes_of(plain)) << fixes;
        // Reads u after the move on purpose: emptying the sample columns is part of what the
        // consuming writer promises.
        EXPECT_TRUE(u.channels[0].times.empty() && u.channels[0].values.empty());
    }
}

TEST(SessionCodec, LapListCountAboveWhatIsLeftFailsWithoutAHugeReservation) {
    // The count claims 4,294,967,295 laps with three bytes behind it. At 25 bytes a lap that is
    // about 107 GB, so the count has to be checked against the bytes left before any memory is
    // reserved.
    std::vector<std::uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    wire::R r(b.data(), b.size());
    EXPECT_TRUE(codec::get_laps(r).empty());
    EXPECT_FALSE(r.ok());
}

}  // namespace
