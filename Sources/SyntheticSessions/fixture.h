// Writers of synthetic session files for tests, benchmarks and the mkfixture tool: XRK records
// (texts, channel definitions, laps, GPS fixes, "(S" and "(M" sample records), XRZ (the XRK bytes
// in a stored zlib stream, so no compressor is needed), and the Alfano memory structures (directory
// and entry blocks, session header, lap table, samples) with the ".alf" container.
//
// Two levels: record writers that put exactly the bytes asked for (to build damaged files), and
// scenario builders that make a whole consistent session from a few numbers (laps with kinds, a
// circular GPS path at a given rate and speed, channels with sample formats).
//
// Dates are written as the loggers write them: an XRK file's date text is month/day/year
// ("12/16/2026"), an Alfano session header holds day, month and two-digit year bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// ---- XRK records ----

struct ChannelDef {
    std::uint16_t index = 0;
    std::string short_name;
    std::string long_name;
    std::uint8_t unit = 0;
    std::uint8_t format = 0;
    std::uint8_t size = 2;
    std::uint32_t interval_us = 100000;
};

// The raw fields of a "GPS" payload.
struct GpsRecord {
    std::int32_t time_ms = 0;
    std::uint32_t stamp_ms = 0;
    std::uint8_t fix_type = 3;
    std::int32_t pos_cm[3] = {};
    std::uint32_t pos_acc_cm = 80;
    std::int32_t vel_cms[3] = {};
    std::uint32_t spd_acc_cms = 30;
    std::uint8_t satellites = 10;
};

// A fix given as latitude, longitude (degrees), altitude (m) and a velocity east/north/up (m/s),
// turned into the earth-centred centimetres of a "GPS" record.
GpsRecord gps_record(std::int32_t time_ms, std::uint32_t stamp_ms, double lat, double lon,
                     double alt, double v_east, double v_north, double v_up = 0);

class XrkWriter {
public:
    // A tagged record with a tag of up to four bytes (padded with zeros) and any payload.
    XrkWriter& tagged(std::string_view tag, const Bytes& payload);
    XrkWriter& text(std::string_view tag, std::string_view value);
    XrkWriter& channel(const ChannelDef& def);
    XrkWriter& lap(std::uint16_t number, std::uint32_t duration_ms, std::uint32_t kind_word,
                   std::uint32_t end_ms, std::uint8_t second_byte = 0);
    XrkWriter& gps(const GpsRecord& g);
    // One "(S" record; `sample` is the sample's raw bytes.
    XrkWriter& sample(std::uint16_t index, std::uint32_t time_ms, const Bytes& sample);
    // One "(M" record of `count` samples taken from `samples` (count * size bytes).
    XrkWriter& samples(std::uint16_t index, std::uint32_t time_ms, std::uint16_t count,
                       const Bytes& samples);
    // Records written between these two go inside one "CNF" record.
    XrkWriter& begin_cnf();
    XrkWriter& end_cnf();
    XrkWriter& raw(const Bytes& b);

    const Bytes& bytes() const { return out_; }

private:
    Bytes out_;
    std::vector<std::size_t> cnf_;
};

// Sample encoders.
Bytes i16_sample(std::int16_t v);
Bytes i32_sample(std::int32_t v);
Bytes half_sample(float v);

// ---- XRK scenario ----

// A calendar day, and the XRK date text the logger writes for it: month/day/year, two digits
// each for month and day and four for the year ("12/16/2026").
struct Day {
    int year = 2026, month = 12, day = 16;
};
std::string xrk_date(const Day& d);
// Reads "MM/DD/YYYY" (month first, as the logger writes it; one or two digits for month and day,
// four for the year); nothing when it is no calendar day.
bool parse_xrk_date(std::string_view text, Day& out);

enum class LapKind { out, timed, in };

struct ScenarioLap {
    LapKind kind = LapKind::timed;
    double duration = 60;  // seconds
};

struct ScenarioChannel {
    ChannelDef def;
    std::function<double(double t)> value;  // the value written at time t (before scaling)
    std::uint16_t per_record = 50;          // samples per "(M" record; 1 writes "(S" records
};

class Track;

struct Scenario {
    std::string driver = "Piloto Teste";
    std::string track = "Kartódromo Teste";
    std::string vehicle = "Kart 7";
    std::string championship = "Copa Velmora";
    std::string date = xrk_date(Day{});  // month/day/year: "12/16/2026"
    std::string time = "14:05:00";
    std::vector<ScenarioLap> laps;
    double gps_hz = 10;
    double speed = 15;   // m/s along the path
    double radius = 80;  // metres of the circular path (counter-clockwise: a left turn)
    // When set, the laps are driven on this track instead of the circle (speed and radius then
    // play no part), and the fixes carry `gps_noise` metres of deterministic noise from `seed`.
    std::shared_ptr<const Track> track_path;
    double gps_noise = 0;
    std::uint64_t seed = 1;
    double lat0 = -23.7036;
    double lon0 = -46.6997;
    double alt = 780;
    std::vector<ScenarioChannel> channels;

    double total() const;  // the sum of the lap durations
    // Where the scenario's path is at time t.
    void position(double t, double& lat, double& lon, double& v_east, double& v_north) const;
};

// A scenario of `laps` laps (first out, last in, timed between) on the circle, the timed laps
// `lap_seconds` long plus 0.25 s more for each lap.
Scenario basic_scenario(int laps = 4, double lap_seconds = 30);

// A kart track of about a kilometre (straights, corners of different radii both ways, a pit lane
// beside the main straight), in metres on a local plane (x east, y north) around the scenario's
// lat0/lon0. A timed lap is one turn from the line back to it at a speed profile (slow in the
// corners, fast on the straights) scaled to the lap's duration; an out lap starts at the pit box
// and an in lap ends there.
class Track {
public:
    Track();
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    struct XY {
        double x, y;
    };
    struct State {
        double x = 0, y = 0;             // metres
        double v_east = 0, v_north = 0;  // m/s
        double speed = 0;                // m/s
        double lateral = 0;              // m/s², positive in a left turn
    };
    // Where the kart is `t` seconds into a session of these laps.
    State at(const std::vector<ScenarioLap>& laps, double t) const;

    double length() const { return length_; }  // metres of one turn
    // The profile's lap time: a lap of this duration is driven at the profile speeds.
    double lap_shape_time() const;
    std::vector<XY> outline() const;   // one turn from the line, points 0.5 m apart
    std::vector<XY> pit_lane() const;  // the out lap from the box to where it joins the track

    // A smooth deterministic GPS error of about `metres` at time t.
    static void noise(std::uint64_t seed, double metres, double t, double& dx, double& dy);
    // A lap's deterministic variation: bell-shaped around 0, within ±1.5.
    static double lap_spread(std::uint64_t seed, int lap);

private:
    struct Path;
    std::shared_ptr<Path> lap_, out_, in_;
    double length_ = 0;
};

// `laps` laps (first out, last in) on the track: timed laps of `lap_seconds` varying a little
// (mostly within ±0.3 s, never beyond ±0.6 s; the same variation for the same seed whatever the lap
// time), an out lap from the pits and an in lap into them, GPS at 10 Hz with a little noise, and
// the basic scenario's channels with the engine speed and lateral acceleration following the drive.
// The channels follow the laps as built here.
Scenario track_scenario(int laps = 30, double lap_seconds = 60, std::uint64_t seed = 1);

Bytes make_xrk(const Scenario& s);
Bytes make_xrz(const Bytes& xrk);  // a stored zlib stream of the bytes

// ---- Alfano ----

Bytes alfano_directory(std::uint16_t count, std::uint8_t first, std::uint32_t write_pointer);
Bytes alfano_entry(std::uint32_t start, std::uint32_t lap_table, std::uint8_t laps,
                   std::uint32_t best_lap_ms);

struct AlfanoHeader {
    std::uint32_t next = 0;
    std::uint8_t hour = 14, minute = 5, second = 0, day = 16, month = 12, year = 26;
    std::string track = "Kartodromo Teste";
    std::string driver = "Piloto";
};
// The session header: the first 512 bytes of the session's data.
Bytes alfano_header(const AlfanoHeader& h);

struct AlfanoSample {
    double lat = 0, lon = 0;  // degrees
    double altitude = 0;      // metres
    std::uint16_t rpm = 0;
    double speed_kmh = 0;
    double t1 = 0, t2 = 0;  // °C
    bool marker = false;    // carries the 7-byte marker at offset 10 (33 bytes)
};
Bytes alfano_sample(const AlfanoSample& s);

struct AlfanoSectorRecord {
    std::uint8_t lap = 1, sector = 1;
    std::uint32_t address = 0;
    std::uint32_t ms = 0;
};
Bytes alfano_lap_table(const std::vector<AlfanoSectorRecord>& sectors, std::size_t min_size = 256);

Bytes alf_container(const Bytes& entry, const Bytes& sectors, const Bytes& data);

// A whole Alfano download: `laps` laps of `sectors` sectors of `sector_samples` samples each at
// 10 Hz on a circle, preceded by `lead` samples and followed by `tail` samples; the sector times
// are the sample counts × 0.1 s.
struct AlfanoScenario {
    int laps = 3;
    int sectors = 3;
    int sector_samples = 100;
    int lead = 20;
    int tail = 30;
    double speed_kmh = 54;
    double radius = 80;
    double lat0 = -23.7036, lon0 = -46.6997;
    std::uint32_t start = 0x010000;      // memory address of the session's data
    std::uint32_t lap_table = 0x002000;  // memory address of its lap table
    AlfanoHeader header;
};
// The three parts of a download as the logger keeps them: the entry block, the lap table (at
// least (laps + 2) × 328 bytes) and the session's data (header then samples).
struct AlfanoParts {
    Bytes entry, sectors, data;
};
AlfanoParts make_alfano_parts(const AlfanoScenario& s);
Bytes make_alf(const AlfanoScenario& s);  // the parts in a ".alf" container

}  // namespace fixture
