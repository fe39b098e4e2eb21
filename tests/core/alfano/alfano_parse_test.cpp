// The Alfano download reader on generated downloads: header texts, laps from sector tables,
// sample times, channels, markers, and its two failures, directly and through operation 89.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CoreReply.h"
#include "alfano/parse.h"
#include "codec/session.h"
#include "ffi/ffi.h"
#include "fixture.h"

namespace {

using namespace nucleo;
using fixture::Bytes;
using telemetry::LapKind;

// A download of `n` samples 1.5 m apart at 54 km/h, with the sector records the caller builds
// from the sample addresses.
struct Download {
    Bytes data;
    std::vector<std::uint32_t> address;
    // Logger address of the first byte of data. A sample's address is this plus its offset in
    // data, header included.
    std::uint32_t start = 0x10000;

    // 54 km/h is 15 m/s, so 1.5 m between samples matches a period of 0.1 s. The engine speed of
    // 8000 + i names the sample, which lets tests see which one was read.
    explicit Download(int n, std::vector<int> markers = {}) {
        data = fixture::alfano_header({});
        for (int i = 0; i < n; ++i) {
            fixture::AlfanoSample s;
            s.lat = -23.7 + i * 1.5 / 111320.0;
            s.lon = -46.7;
            s.altitude = 700;
            s.rpm = static_cast<std::uint16_t>(8000 + i);
            s.speed_kmh = 54;
            s.t1 = 60;
            s.marker = std::find(markers.begin(), markers.end(), i) != markers.end();
            // Taken before the bytes are appended, while data.size() is still this sample's
            // offset. Recording each address spares the tests from assuming that all samples have
            // the same length.
            address.push_back(start + static_cast<std::uint32_t>(data.size()));
            Bytes b = fixture::alfano_sample(s);
            data.insert(data.end(), b.begin(), b.end());
        }
    }
    // The entry says 4 laps whatever records are passed. The tests expect between one and four
    // laps from different tables, so laps must come from the sector records and not from this
    // count.
    Bytes file(const std::vector<fixture::AlfanoSectorRecord>& sectors) const {
        return fixture::alf_container(fixture::alfano_entry(start, 0x2000, 4, 0),
                                      fixture::alfano_lap_table(sectors), data);
    }
};

// Uses EXPECT because ASSERT can't return from a function with a result. On failure the caller
// gets an empty session, so checks on it fail as well.
telemetry::Session read(const Bytes& file) {
    auto r = alfano::parse(file);
    EXPECT_TRUE(r);
    return r ? *r : telemetry::Session{};
}

// The pointer refers into s.channels, so the session must outlive it. It is null when no channel
// has that id.
const telemetry::Channel* find(const telemetry::Session& s, const std::string& id) {
    for (const auto& c : s.channels) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

TEST(AlfanoParse, GeneratedDownloadReadsBackWithTextsLapsAndChannels) {
    fixture::AlfanoScenario sc;
    auto s = read(fixture::make_alf(sc));
    EXPECT_EQ(s.driver, "Piloto");
    EXPECT_EQ(s.track, "Kartodromo Teste");
    EXPECT_EQ(s.vehicle, "");
    EXPECT_EQ(s.date, "16/12/2026");
    EXPECT_EQ(s.time, "14:05:00");
    ASSERT_EQ(s.laps.size(), 4u);
    // Laps share their bounds: 0 to 30, 30 to 60, 60 to 90 s. The in lap starts at 90 and ends at
    // the last sample, 29 periods of 0.1 s later, at 92.9 s.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.laps[i], (telemetry::Lap{i + 1, 30.0 * i, 30.0 * (i + 1), LapKind::timed}));
    }
    EXPECT_EQ(s.laps[3].kind, LapKind::in);
    EXPECT_DOUBLE_EQ(s.laps[3].start, 90);
    EXPECT_NEAR(s.laps[3].end, 90 + 29 * 0.1, 1e-9);

    const std::size_t samples = sc.lead + sc.laps * sc.sectors * sc.sector_samples + sc.tail;
    ASSERT_EQ(s.gps.size(), samples);
    for (std::size_t i = 1; i < s.gps.size(); ++i) EXPECT_GT(s.gps[i].t, s.gps[i - 1].t);
    EXPECT_NEAR(s.gps[500].speed, 15, 1e-9);
    EXPECT_EQ(s.gps[500].satellites, 0);

    std::vector<std::string> ids;
    for (const auto& c : s.channels) ids.push_back(c.id);
    // The whole list is compared, order included: channels derived from GPS first, logged ones
    // after. An extra channel fails this as surely as a missing one.
    EXPECT_EQ(ids, (std::vector<std::string>{"gpsSpeed", "gpsLatAcc", "gpsLonAcc", "brakeG",
                                             "invRadius", "gpsHeading", "gpsAlt", "RPM", "T1"}));
    const auto* rpm = find(s, "RPM");
    EXPECT_EQ(rpm->values.size(), samples);
    EXPECT_EQ(rpm->values[7], 9007);
    EXPECT_NEAR(rpm->times[samples - 1], 90 + 29 * 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(find(s, "T1")->values[0], 55.5);
}

TEST(AlfanoParse, LapKindsFollowTheSectorsEachLapHas) {
    Download d(600);
    std::vector<fixture::AlfanoSectorRecord> t;
    int at = 50;
    // Each record ends 50 samples after the previous one, and its 5000 ms over 50 samples keep the
    // 0.1 s period. The 5 bytes added put the address inside a sample, so an exact match on sample
    // starts would find nothing.
    auto add = [&](std::uint8_t lap, std::uint8_t sector) {
        t.push_back({lap, sector, d.address[static_cast<std::size_t>(at)] + 5, 5000});
        at += 50;
    };
    // Lap 1 lacks sector 1 and becomes the out lap. Laps 2 and 3 have all three sectors and are
    // timed. Lap 4 has just sector 1 and becomes the in lap.
    add(1, 2);
    add(1, 3);
    for (std::uint8_t lap = 2; lap <= 3; ++lap) {
        for (std::uint8_t sec = 1; sec <= 3; ++sec) add(lap, sec);
    }
    add(4, 1);
    auto s = read(d.file(t));
    ASSERT_EQ(s.laps.size(), 4u);
    EXPECT_EQ(s.laps[0].kind, LapKind::out);
    EXPECT_EQ(s.laps[1].kind, LapKind::timed);
    EXPECT_EQ(s.laps[2].kind, LapKind::timed);
    EXPECT_EQ(s.laps[3].kind, LapKind::in);
    // Eight sectors of 5 s come before lap 4: two in lap 1 and three each in laps 2 and 3, so it
    // starts at 40 s.
    EXPECT_DOUBLE_EQ(s.laps[3].start, 40);
    // Samples after lap 4's bound (index 450) move its end to the last sample's time.
    EXPECT_NEAR(s.laps[3].end, 45 + 149 * 0.1, 1e-9);
}

TEST(AlfanoParse, SectorsFarFromAnySampleGiveOneInLap) {
    Download d(100);
    // One sector before the first sample, one 33 bytes past the last.
    auto s = read(d.file({{1, 1, d.start + 10, 3000}, {1, 2, d.address[99] + 33, 3000}}));
    ASSERT_EQ(s.laps.size(), 1u);
    // With no sector tied to a sample, time runs from 0 at 0.1 s a sample: sample 99 is at 9.9 s
    // and sample 37 at 3.7 s.
    EXPECT_EQ(s.laps[0], (telemetry::Lap{1, 0, 9.9, LapKind::in}));
    const auto* rpm = find(s, "RPM");
    EXPECT_NEAR(rpm->times[37], 3.7, 1e-9);
}

TEST(AlfanoParse, TwoSectorsOnTheSameSampleKeepTheFirst) {
    Download d(100);
    // Both addresses fall on sample 40. The second record is dropped along with its 9000 ms, so
    // lap 1 ends at the first record's 4.0 s and the remaining samples form the second lap.
    auto s = read(d.file({{1, 1, d.address[40], 4000}, {1, 2, d.address[40] + 3, 9000}}));
    ASSERT_EQ(s.laps.size(), 2u);
    EXPECT_DOUBLE_EQ(s.laps[0].end, 4.0);
}

TEST(AlfanoParse, MarkerSamplesAreThirtyThreeBytes) {
    Download d(40, {5});
    auto s = read(d.file({}));
    const auto* rpm = find(s, "RPM");
    ASSERT_NE(rpm, nullptr);
    ASSERT_EQ(rpm->values.size(), 40u);
    // Sample 5 carries the marker and takes more bytes than its neighbours. Sample 6 reading 8006
    // shows that the reader went on at the right byte after it.
    EXPECT_EQ(rpm->values[5], 8005);
    EXPECT_EQ(rpm->values[6], 8006);
    EXPECT_EQ(s.gps.size(), 40u);
}

TEST(AlfanoParse, ImplausibleBytesAreSkippedOneAtATime) {
    Download d(40);
    // A sample 0.003 degrees away from the previous one is passed over.
    Bytes far = fixture::alfano_sample({-23.7 + 0.003, -46.7, 700, 1, 54, 0, 0, false});
    // Subtracting start turns the logger address into an index in data, so the stray goes right
    // before sample 20. The later addresses are stale from here on, which does no harm because no
    // sectors are passed.
    d.data.insert(d.data.begin() + static_cast<long>(d.address[20] - d.start), far.begin(),
                  far.end());
    auto s = read(d.file({}));
    // The count stays 40, not 41: the stray is left out and the samples behind it are found again.
    EXPECT_EQ(find(s, "RPM")->values.size(), 40u);
}

TEST(AlfanoParse, FailuresAndTheirBridgeCodes) {
    EXPECT_EQ(alfano::parse(Bytes{1, 2, 3}).error(), alfano::ParseFailure::kInvalidFile);
    Download bad_header(40);
    // Breaks the first byte of the session header while the container around it stays whole, so
    // the refusal comes from the header check.
    bad_header.data[0] = 0;
    EXPECT_EQ(alfano::parse(bad_header.file({})).error(), alfano::ParseFailure::kInvalidFile);
    // One sample fewer than the 20 the parser needs.
    Download few(19);
    EXPECT_EQ(alfano::parse(few.file({})).error(), alfano::ParseFailure::kNoGps);
    Bytes tiny = fixture::alfano_header({});
    tiny.resize(100);
    // The entry is valid and the data part is shorter than a full header. That counts as having no
    // GPS, not as an invalid file.
    auto short_data = fixture::alf_container(fixture::alfano_entry(1, 2, 0, 0), {}, tiny);
    EXPECT_EQ(alfano::parse(short_data).error(), alfano::ParseFailure::kNoGps);

    // Gives the failure as operation 89 reports it, domain then code: 3/3 for an invalid file, 1/4
    // for no GPS, and 0/0 on success.
    auto code_of = [](const Bytes& file) {
        const velmora_test::CoreReply r = velmora_test::callWithBytes(89, file);
        return std::pair<std::uint32_t, std::uint32_t>{r.domain, r.code};
    };
    EXPECT_EQ(code_of(Bytes{1, 2, 3}), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
    EXPECT_EQ(code_of(few.file({})), (std::pair<std::uint32_t, std::uint32_t>{1, 4}));
    EXPECT_EQ(code_of(fixture::make_alf({})), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
}

}  // namespace
