// The XRK reader's record rules, each on a small file built record by record: framing errors,
// sample records, channel ids and units, lap kinds, fix acceptance, continuity and the jump filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ffi/ffi.h"
#include "fixture.h"
#include "xrk/parse.h"

namespace {

using namespace nucleo;
using fixture::Bytes;
using fixture::XrkWriter;
using xrk::Failure;

constexpr double kLat0 = -23.7, kLon0 = -46.7;

// A fix on a straight line heading north at `speed` m/s, `north` metres from the origin.
fixture::GpsRecord fix_at(double t, double north, double speed = 10, std::uint32_t stamp = 0) {
    // Times such as i * 0.1 are not exact in binary, so they are rounded; truncating could lose a
    // millisecond.
    const auto ms = static_cast<std::int32_t>(std::llround(t * 1000));
    // A zero stamp stands for "derive it": the receiver clock then runs 100000 ms ahead of session
    // time, so both clocks advance by the same step. Only a test that wants them to disagree
    // passes its own.
    return fixture::gps_record(ms, stamp ? stamp : 100000u + static_cast<std::uint32_t>(ms),
                               kLat0 + north / 111320.0, kLon0, 700, 0, speed);
}

// `n` good fixes at 10 Hz, 1 m apart at 10 m/s, and one lap.
XrkWriter valid(int n = 20) {
    XrkWriter w;
    // Twenty is the fewest fixes the reader accepts, so a test that makes it drop one of these
    // without adding another gets kNoGps instead of a session.
    for (int i = 0; i < n; ++i) w.gps(fix_at(i * 0.1, i * 1.0));
    // Number, duration in ms, kind word, end in ms: this lap runs from 0 to 2 s.
    w.lap(1, 2000, 0x205, 2000);
    return w;
}

Failure failure_of(const Bytes& b) {
    auto r = xrk::parse(b);
    EXPECT_FALSE(r);
    // The expectation above has already failed the test when a session came back; kDamaged only
    // gives the caller something to compare, so a match on it does not hide the failure.
    return r ? Failure::kDamaged : r.error();
}

telemetry::Session session_of(const Bytes& b) {
    auto r = xrk::parse(b);
    EXPECT_TRUE(r) << (r ? 0 : static_cast<int>(r.error()));
    // After a failed parse the caller goes on with an empty session, so tests check sizes or
    // pointers with ASSERT before they index into it.
    return r ? *r : telemetry::Session{};
}

// Looks up a channel recorded in the file. The search starts at 10 because the ten channels
// derived from GPS come first. The pointer points into `s`, which must outlive it; null means that
// the reader left the channel out.
const telemetry::Channel* find(const telemetry::Session& s, const std::string& id) {
    for (std::size_t i = 10; i < s.channels.size(); ++i) {
        if (s.channels[i].id == id) return &s.channels[i];
    }
    return nullptr;
}

TEST(XrkFraming, ShortOrForeignFilesAreNotXrk) {
    // The opening "<h" is not enough at 20 bytes. One byte more and the file counts as XRK, so the
    // same zeros are then reported as damage. The hundred 'x' fail the other way: long enough,
    // wrong start.
    Bytes twenty = {'<', 'h'};
    twenty.resize(20, 0);
    EXPECT_EQ(failure_of(twenty), Failure::kNotXrk);
    EXPECT_EQ(failure_of(Bytes(100, 'x')), Failure::kNotXrk);
    EXPECT_EQ(failure_of({}), Failure::kNotXrk);
    Bytes twentyone = twenty;
    twentyone.push_back(0);
    EXPECT_EQ(failure_of(twentyone), Failure::kDamaged);
}

TEST(XrkFraming, StrayByteBetweenRecordsIsDamagedButAStrayLastByteIsIgnored) {
    XrkWriter w = valid();
    Bytes tail = w.bytes();
    tail.push_back('x');
    EXPECT_TRUE(xrk::parse(tail));
    XrkWriter v;
    // With the 19 fixes added below, the file has its 20 fixes and a lap, so only the stray byte
    // can make it fail.
    v.gps(fix_at(0, 0)).raw({'x'});
    for (int i = 1; i < 20; ++i) v.gps(fix_at(i * 0.1, i));
    v.lap(1, 2000, 0, 2000);
    EXPECT_EQ(failure_of(v.bytes()), Failure::kDamaged);
}

TEST(XrkFraming, TrailerMustRepeatTheTagAndPayloadMustFit) {
    Bytes b = valid().bytes();
    Bytes bad_trailer = b;
    // The header takes 12 bytes and the GPS payload 56, so the trailer starts at byte 68 and this
    // changes its third byte.
    bad_trailer[12 + 56 + 2] = 'X';  // first record's trailer tag
    EXPECT_EQ(failure_of(bad_trailer), Failure::kDamaged);
    Bytes huge = b;
    // Adding this length to an offset in 32 bits would wrap round to a small number and pass a
    // bounds check: 0xFFFFFFFF + 12 gives 11.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // L near 4 GiB
    EXPECT_EQ(failure_of(huge), Failure::kDamaged);
    // Four bytes left over at the end are damage, unlike the single stray byte that is ignored.
    Bytes paren = valid().raw({'(', 'x', 0, 0}).bytes();
    EXPECT_EQ(failure_of(paren), Failure::kDamaged);
}

TEST(XrkFraming, ConfigurationRecordMustHoldOnlyTaggedRecords) {
    XrkWriter w = valid();
    // The stray byte is the last of the configuration's payload, yet it is damage: the allowance
    // for a last byte holds for the file, not for a payload inside it.
    w.begin_cnf().text("RCR", "Ana").raw({1}).end_cnf();
    EXPECT_EQ(failure_of(w.bytes()), Failure::kDamaged);
    XrkWriter inner = valid();
    inner.begin_cnf().begin_cnf().text("RCR", "Bia").end_cnf().text("TRK", "Aldeia").end_cnf();
    auto s = session_of(inner.bytes());
    EXPECT_EQ(s.driver, "");  // an inner CNF is ignored
    EXPECT_EQ(s.track, "Aldeia");
}

TEST(XrkTexts, LaterRecordsReplaceAndFieldsAreCutTrimmedAndLatin1) {
    XrkWriter w = valid();
    w.text("RCR", "Ana").text("RCR", "  Bia  ");
    // 0xE1 must come out as the two UTF-8 bytes C3 A1. The date below stops at its zero byte, so
    // the 'x' after it is lost.
    w.tagged("TRK", Bytes{'G', 'r', 0xE1, 'n', 'j', 'a'});  // Latin-1 "Granja"
    w.tagged(" TMD", Bytes{'0', '1', '/', '0', '2', 0, 'x'});
    w.text("TMT", "12:34:56.789012345678");  // longer than 16 bytes
    auto s = session_of(w.bytes());
    EXPECT_EQ(s.driver, "Bia");
    EXPECT_EQ(s.track, "Gr\xC3\xA1nja");
    EXPECT_EQ(s.date, "01/02");
    EXPECT_EQ(s.time, "12:34:56.7890123");
}

TEST(XrkSamples, SampleForAnUndefinedChannelIsDamagedEvenIfDefinedLater) {
    XrkWriter w = valid();
    // The file holds the definition too, but records take effect in file order, so a sample cannot
    // rely on one that follows it.
    w.sample(5, 0, fixture::i16_sample(7));
    w.channel({5, "X", "", 0, 0, 2, 100000});
    EXPECT_EQ(failure_of(w.bytes()), Failure::kDamaged);
}

TEST(XrkSamples, CountZeroIsDamagedAndSizeThreeIsSkipped) {
    XrkWriter zero = valid();
    zero.channel({5, "X", "", 0, 0, 2, 100000}).samples(5, 0, 0, {});
    EXPECT_EQ(failure_of(zero.bytes()), Failure::kDamaged);
    XrkWriter three = valid();
    // Skipping still needs the size: 2 samples of 3 bytes are the 6 bytes to step over before the
    // next record.
    three.channel({5, "X", "", 0, 0, 3, 100000}).samples(5, 0, 2, Bytes{1, 2, 3, 4, 5, 6});
    auto s = session_of(three.bytes());
    EXPECT_EQ(find(s, "X"), nullptr);
    XrkWriter sized0 = valid();
    sized0.channel({5, "X", "", 0, 0, 0, 100000}).sample(5, 0, {});
    EXPECT_EQ(failure_of(sized0.bytes()), Failure::kDamaged);
    XrkWriter cut = valid();
    // Three samples of 2 bytes need 6 bytes and only 4 are there, so the record does not end where
    // its count says.
    cut.channel({5, "X", "", 0, 0, 2, 100000}).samples(5, 0, 3, Bytes{1, 0, 2, 0});
    EXPECT_EQ(failure_of(cut.bytes()), Failure::kDamaged);
}

TEST(XrkSamples, FormatsDecodeAsTheirTablesSay) {
    XrkWriter w = valid();
    // Format 12 holds thousandths and sets the unit itself: unit code 0 still gives "s", and 1500
    // reads as 1.5.
    w.channel({1, "Milli", "", 0, 12, 4, 100000});
    w.channel({2, "Int", "", 16, 7, 4, 100000});
    w.channel({3, "Half", "", 0, 20, 2, 100000});
    // The top bit of the unit code is not part of the unit: 0x80 | 15 reads as 15, rpm.
    w.channel({4, "Short", "", 0x80 | 15, 1, 2, 100000});
    w.channel({6, "Skip", "", 0, 43, 4, 100000});
    Bytes milli = fixture::i32_sample(1500);
    // This value marks a missing sample: it reads as not-a-number, not as -12.29, and keeps its
    // place in time.
    auto m2 = fixture::i32_sample(-12290);
    milli.insert(milli.end(), m2.begin(), m2.end());
    w.samples(1, 1000, 2, milli);
    w.sample(2, 0, fixture::i32_sample(-70000));
    w.sample(3, 0, fixture::half_sample(-2.5f));
    w.sample(4, 0, fixture::i16_sample(-3));
    w.sample(6, 0, fixture::i32_sample(5));
    auto s = session_of(w.bytes());
    const auto* m = find(s, "Milli");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->unit, "s");
    // The record starts at 1000 ms and the period is 100000 microseconds, so the second sample
    // falls at 1.1 s.
    EXPECT_EQ(m->times, (std::vector<double>{1.0, 1.1}));
    EXPECT_DOUBLE_EQ(m->values[0], 1.5);
    EXPECT_TRUE(std::isnan(m->values[1]));
    EXPECT_EQ(find(s, "Int")->values[0], -70000);
    EXPECT_EQ(find(s, "Int")->unit, "km/h");
    EXPECT_EQ(find(s, "Half")->values[0], -2.5);
    EXPECT_EQ(find(s, "Short")->values[0], -3);
    EXPECT_EQ(find(s, "Short")->unit, "rpm");
    EXPECT_EQ(find(s, "Skip"), nullptr);
}

TEST(XrkChannels, SameShortNameGetsTheIndexAndZeroChannelsAreDropped) {
    XrkWriter w = valid();
    // Channels come out by index, not in file order: 4 keeps the plain name though 9 is defined
    // first, and 9 becomes "RPM#9".
    w.channel({9, "RPM", "", 0, 0, 2, 100000}).channel({4, "RPM", "", 0, 0, 2, 100000});
    w.channel({7, "Zero", "", 0, 0, 2, 100000}).channel({8, "One", "", 0, 0, 2, 100000});
    w.sample(9, 0, fixture::i16_sample(1)).sample(4, 0, fixture::i16_sample(2));
    w.samples(7, 0, 2, Bytes{0, 0, 0, 0});
    // One non-zero value among zeros is enough to keep a channel.
    w.samples(8, 0, 3, Bytes{0, 0, 5, 0, 0, 0});
    w.sample(4, 2000, fixture::i16_sample(3)).sample(4, 1000, fixture::i16_sample(4));
    auto s = session_of(w.bytes());
    // Ten derived channels plus indexes 4, 8 and 9; index 7 held only zeros.
    ASSERT_EQ(s.channels.size(), 13u);
    EXPECT_EQ(s.channels[10].id, "RPM");
    EXPECT_EQ(s.channels[10].times, (std::vector<double>{0, 1, 2}));  // sorted by time
    EXPECT_EQ(s.channels[10].values, (std::vector<double>{2, 4, 3}));
    EXPECT_EQ(s.channels[11].id, "One");
    EXPECT_EQ(s.channels[12].id, "RPM#9");
}

// An infinite half float is stored as not-a-number, and counts as no value when deciding
// whether a channel has any: [inf, 0] is dropped, [inf, 1] is kept as [NaN, 1].
TEST(XrkChannels, InfiniteSamplesAreMissingAndDoNotKeepAChannel) {
    XrkWriter w = valid();
    w.channel({5, "Inf0", "", 0, 20, 2, 100000}).channel({6, "Inf1", "", 0, 20, 2, 100000});
    const Bytes inf = {0x00, 0x7C};  // +infinity as a half float
    w.sample(5, 0, inf).sample(5, 100, fixture::half_sample(0));
    w.sample(6, 0, inf).sample(6, 100, fixture::half_sample(1));
    auto s = session_of(w.bytes());
    // Not-a-number compares unequal to zero, so a plain "is any value non-zero" test would wrongly
    // keep this channel.
    EXPECT_EQ(find(s, "Inf0"), nullptr);
    const telemetry::Channel* c = find(s, "Inf1");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->values.size(), 2u);
    EXPECT_TRUE(std::isnan(c->values[0]));
    EXPECT_EQ(c->values[1], 1.0);
}

TEST(XrkLaps, KindsNumbersAndNegativeStarts) {
    // Built without valid(), which would add a lap 1 of its own.
    XrkWriter w;
    for (int i = 0; i < 20; ++i) w.gps(fix_at(i * 0.1, i));
    w.lap(3, 60000, 0x306, 190000);
    w.lap(1, 70000, 0x306, 70000);
    w.lap(2, 60000, 0x104, 130000);
    w.lap(4, 5000, 0x1, 1000);
    w.lap(5, 5000, 0x1, 1000, 1);  // second byte not 0: skipped
    auto s = session_of(w.bytes());
    ASSERT_EQ(s.laps.size(), 4u);
    // Laps are ordered by number, and each start is the end less the duration: 190 - 60 = 130 for
    // lap 3, 1 - 5 = -4 for lap 4, which is not clamped to zero. Laps 1 and 3 share the word 0x306
    // but differ in kind, so the word alone does not decide it.
    EXPECT_EQ(s.laps[0], (telemetry::Lap{1, 0, 70, telemetry::LapKind::out}));
    EXPECT_EQ(s.laps[1], (telemetry::Lap{2, 70, 130, telemetry::LapKind::out}));
    EXPECT_EQ(s.laps[2], (telemetry::Lap{3, 130, 190, telemetry::LapKind::in}));
    EXPECT_EQ(s.laps[3], (telemetry::Lap{4, -4, 1, telemetry::LapKind::timed}));
}

TEST(XrkGps, TooFewFixesOrNoLaps) {
    XrkWriter nineteen;
    for (int i = 0; i < 19; ++i) nineteen.gps(fix_at(i * 0.1, i));
    nineteen.lap(1, 1000, 0, 1000);
    EXPECT_EQ(failure_of(nineteen.bytes()), Failure::kNoGps);
    // This file lacks both fixes and laps, and the missing laps are what is reported.
    XrkWriter nothing;
    nothing.text("RCR", "Ana");
    EXPECT_EQ(failure_of(nothing.bytes()), Failure::kNoLaps);
}

TEST(XrkGps, FixesFailingAcceptanceAreSkipped) {
    // Adds a 21st fix with one field changed. The unchanged case gives 21, so a count of 20 means
    // that this field alone had the fix refused, and that the refusal left the track before it
    // intact.
    auto with = [](auto&& change) {
        XrkWriter w = valid();
        auto g = fix_at(2.0, 20);
        change(g);
        w.gps(g);
        return session_of(w.bytes()).gps.size();
    };
    EXPECT_EQ(with([](fixture::GpsRecord&) {}), 21u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.fix_type = 2; }), 20u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.pos_acc_cm = 2001; }), 20u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.spd_acc_cms = 301; }), 20u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.satellites = 4; }), 20u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.vel_cms[2] = 10001; }), 20u);
    EXPECT_EQ(with([](fixture::GpsRecord& g) { g.pos_cm[0] = g.pos_cm[1] = g.pos_cm[2] = 0; }),
              20u);
}

TEST(XrkGps, TimeGoingBackwardsOrClockDisagreementStartsTheTrackAgain) {
    XrkWriter back = valid(25);
    // Session time falls from 2.4 s to 1.0 s, so the 25 earlier fixes go. The new run needs 20 of
    // its own to pass the minimum.
    for (int i = 0; i < 20; ++i) back.gps(fix_at(1.0 + i * 0.1, 200 + i));
    auto s = session_of(back.bytes());
    ASSERT_EQ(s.gps.size(), 20u);
    EXPECT_DOUBLE_EQ(s.gps.front().t, 1.0);

    XrkWriter clock = valid(20);
    // 0.1 s of session time but 0.2 s of receiver time: the collected track is dropped.
    clock.gps(fix_at(2.0, 20, 10, 100000 + 2100));
    // These stamps go on from 102100 in step with session time, so the track restarts only once.
    // The fix that showed the disagreement is kept as the first of the new track.
    for (int i = 1; i < 20; ++i) clock.gps(fix_at(2.0 + i * 0.1, 20 + i, 10, 102100 + i * 100));
    EXPECT_EQ(session_of(clock.bytes()).gps.size(), 19u + 1u);
    EXPECT_DOUBLE_EQ(session_of(clock.bytes()).gps.front().t, 2.0);
}

TEST(XrkGps, JumpFilterAllowsWhatBothSpeedsCouldCover) {
    // Last fix at 1.9 s, 19 m; new fixes 0.2 s later: limit max(0.2 * 20 + 3, 8) = 8 m.
    auto last_after = [](double dt, double metres) {
        XrkWriter w = valid(20);
        w.gps(fix_at(1.9 + dt, 19 + metres));
        return session_of(w.bytes()).gps.size();
    };
    // 0.2 * 20 + 3 is only 7 m, so the 7.5 m step passes thanks to the 8 m floor. After 0.6 s the
    // formula would give 15 m, yet 500 m passes: the filter no longer applies across so long a
    // gap.
    EXPECT_EQ(last_after(0.2, 9.0), 20u);
    EXPECT_EQ(last_after(0.2, 7.5), 21u);
    EXPECT_EQ(last_after(0.6, 500.0), 21u);
}

// Operation 12 through the bridge.
TEST(XrkUnit, OperationTwelveGivesTheUnitText) {
    auto unit = [](std::uint8_t code) {
        ZvBuffer r = zv_call(12, &code, 1);
        // The text follows a status byte and four more bytes. It is copied out before zv_free
        // releases the buffer.
        std::string s(reinterpret_cast<const char*>(r.ptr) + 5, r.len - 5);
        EXPECT_EQ(r.ptr[0], 0);
        zv_free(r);
        return s;
    };
    EXPECT_EQ(unit(0x90), "km/h");
    // A code without a unit text is still a success, with an empty text; only the empty request
    // below fails.
    EXPECT_EQ(unit(2), "");
    EXPECT_EQ(unit(30), "λ");
    ZvBuffer empty = zv_call(12, nullptr, 0);
    EXPECT_EQ(empty.ptr[0], 1);
    zv_free(empty);
}

TEST(XrkBridge, FailureKindIsDomainOneCodeKindPlusOne) {
    // A four-byte little-endian length, 10, then ten 'x' as the file: too short and foreign, so
    // kNotXrk.
    Bytes req = {10, 0, 0, 0};
    req.resize(14, 'x');
    ZvBuffer r = zv_call(10, req.data(), req.size());
    // One status byte and three 32-bit fields, with no message text after them. The size is
    // asserted before the fields are read.
    ASSERT_EQ(r.len, 13u);
    std::uint32_t domain, code, len;
    // The fields start at odd offsets, so they are copied out rather than read through a cast
    // pointer.
    std::memcpy(&domain, r.ptr + 1, 4);
    std::memcpy(&code, r.ptr + 5, 4);
    std::memcpy(&len, r.ptr + 9, 4);
    EXPECT_EQ(domain, 1u);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(len, 0u);
    zv_free(r);
}

}  // namespace
