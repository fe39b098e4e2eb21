// XRK and XRZ fixture writers: the record layer and the scenario builder.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "fixture.h"
#include "zlib/zlib.h"

namespace fixture {

namespace {

// Equatorial radius in metres and, on the next line, squared eccentricity of the WGS84 ellipsoid,
// from which gps_record builds earth-centred coordinates.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
// Flat-earth scale for a degree of latitude. A degree of longitude is this times the cosine of
// lat0, and position and make_xrk must agree on both or track and noise would differ in scale.
constexpr double kMetresPerDegree = 111320.0;

// Low byte first, so 0x0104 is stored as 04 01. The bytes must already exist: neither put function
// grows the buffer.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

std::uint32_t kind_word(LapKind k) {
    switch (k) {
        case LapKind::out:
            return 0x104;
        case LapKind::in:
            return 0x306;
        default:
            return 0x205;
    }
}

}  // namespace

// Converts latitude, longitude and height to earth-centred x, y, z, and turns the east/north/up
// velocity into the same axes. At latitude 0, longitude 0, an eastward speed ends up wholly in vy
// and a northward one in vz.
GpsRecord gps_record(std::int32_t time_ms, std::uint32_t stamp_ms, double lat, double lon,
                     double alt, double v_east, double v_north, double v_up) {
    const double phi = lat * std::numbers::pi / 180.0, lam = lon * std::numbers::pi / 180.0;
    // Radius of curvature across the meridian: kA at the equator, larger towards the poles. The
    // factor (1 - kE2) in z accounts for the flattening.
    const double n = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
    const double x = (n + alt) * std::cos(phi) * std::cos(lam);
    const double y = (n + alt) * std::cos(phi) * std::sin(lam);
    const double z = (n * (1.0 - kE2) + alt) * std::sin(phi);
    const double vx = -std::sin(lam) * v_east - std::sin(phi) * std::cos(lam) * v_north +
                      std::cos(phi) * std::cos(lam) * v_up;
    const double vy = std::cos(lam) * v_east - std::sin(phi) * std::sin(lam) * v_north +
                      std::cos(phi) * std::sin(lam) * v_up;
    const double vz = std::cos(phi) * v_north + std::sin(phi) * v_up;
    GpsRecord g;
    g.time_ms = time_ms;
    g.stamp_ms = stamp_ms;
    // Centimetres fit a signed 32-bit value: a point on the equator is at most 637813700 from the
    // centre, against a limit of 2147483647.
    g.pos_cm[0] = static_cast<std::int32_t>(std::llround(x * 100));
    g.pos_cm[1] = static_cast<std::int32_t>(std::llround(y * 100));
    g.pos_cm[2] = static_cast<std::int32_t>(std::llround(z * 100));
    g.vel_cms[0] = static_cast<std::int32_t>(std::llround(vx * 100));
    g.vel_cms[1] = static_cast<std::int32_t>(std::llround(vy * 100));
    g.vel_cms[2] = static_cast<std::int32_t>(std::llround(vz * 100));
    return g;
}

// Frames a payload: a 12-byte header with tag and little-endian length, the payload, then an
// 8-byte trailer repeating the tag, so an empty payload takes 20 bytes. The length counts the
// payload alone. Tags shorter than four characters are padded with zeros, longer ones cut.
XrkWriter& XrkWriter::tagged(std::string_view tag, const Bytes& payload) {
    std::uint8_t t[4] = {};
    std::memcpy(t, tag.data(), tag.size() < 4 ? tag.size() : 4);
    const std::size_t at = out_.size();
    out_.resize(at + 12);
    out_[at] = '<';
    out_[at + 1] = 'h';
    std::memcpy(&out_[at + 2], t, 4);
    put32(out_, at + 6, static_cast<std::uint32_t>(payload.size()));
    out_[at + 11] = '>';
    append(out_, payload);
    out_.push_back('<');
    out_.insert(out_.end(), t, t + 4);
    out_.push_back(0);
    out_.push_back(0);
    out_.push_back('>');
    return *this;
}

// The terminating zero is part of the payload and its length, so "RPM" is written with length 4.
XrkWriter& XrkWriter::text(std::string_view tag, std::string_view value) {
    Bytes p(value.begin(), value.end());
    p.push_back(0);
    return tagged(tag, p);
}

// Fixed 112-byte definition; bytes not set here stay zero. Names are cut at 8 and 24 bytes, and
// one that fills its field has no terminating zero.
XrkWriter& XrkWriter::channel(const ChannelDef& d) {
    Bytes p(112, 0);
    put16(p, 0, d.index);
    p[12] = d.unit;
    p[20] = d.format;
    std::memcpy(&p[24], d.short_name.data(), d.short_name.size() < 8 ? d.short_name.size() : 8);
    std::memcpy(&p[32], d.long_name.data(), d.long_name.size() < 24 ? d.long_name.size() : 24);
    put32(p, 64, d.interval_us);
    p[72] = d.size;
    return tagged("CHS", p);
}

XrkWriter& XrkWriter::lap(std::uint16_t number, std::uint32_t duration_ms, std::uint32_t kind,
                          std::uint32_t end_ms, std::uint8_t second_byte) {
    Bytes p(20, 0);
    p[1] = second_byte;
    put16(p, 2, number);
    put32(p, 4, duration_ms);
    put32(p, 12, kind);
    put32(p, 16, end_ms);
    return tagged("LAP", p);
}

// Positions and velocities are signed; the casts to unsigned keep their two's complement bits, so
// a negative coordinate survives put32.
XrkWriter& XrkWriter::gps(const GpsRecord& g) {
    Bytes p(56, 0);
    put32(p, 0, static_cast<std::uint32_t>(g.time_ms));
    put32(p, 4, g.stamp_ms);
    p[14] = g.fix_type;
    for (int i = 0; i < 3; ++i) put32(p, 16 + 4 * i, static_cast<std::uint32_t>(g.pos_cm[i]));
    put32(p, 28, g.pos_acc_cm);
    for (int i = 0; i < 3; ++i) put32(p, 32 + 4 * i, static_cast<std::uint32_t>(g.vel_cms[i]));
    put32(p, 44, g.spd_acc_cms);
    p[51] = g.satellites;
    return tagged("GPS", p);
}

// The record holds no sample length, so the size of s has to match the channel's definition for a
// reader to find the closing bracket.
XrkWriter& XrkWriter::sample(std::uint16_t index, std::uint32_t time_ms, const Bytes& s) {
    const std::size_t at = out_.size();
    out_.resize(at + 8);
    out_[at] = '(';
    out_[at + 1] = 'S';
    put32(out_, at + 2, time_ms);
    put16(out_, at + 6, index);
    append(out_, s);
    out_.push_back(')');
    return *this;
}

// As sample, with a count after the index. The count is not checked against s, so the caller must
// pass exactly that many encoded samples.
XrkWriter& XrkWriter::samples(std::uint16_t index, std::uint32_t time_ms, std::uint16_t count,
                              const Bytes& s) {
    const std::size_t at = out_.size();
    out_.resize(at + 10);
    out_[at] = '(';
    out_[at + 1] = 'M';
    put32(out_, at + 2, time_ms);
    put16(out_, at + 6, index);
    put16(out_, at + 8, count);
    append(out_, s);
    out_.push_back(')');
    return *this;
}

// Remembers where the block starts; records written from here on become its payload. The offsets
// form a stack, so blocks can nest.
XrkWriter& XrkWriter::begin_cnf() {
    cnf_.push_back(out_.size());
    return *this;
}

// Needs a matching begin_cnf. The block's records are copied out before the buffer is cut back to
// the start, then written again as the payload of one CNF record, whose length is known only now.
XrkWriter& XrkWriter::end_cnf() {
    const std::size_t at = cnf_.back();
    cnf_.pop_back();
    Bytes inner(out_.begin() + static_cast<std::ptrdiff_t>(at), out_.end());
    out_.resize(at);
    return tagged("CNF", inner);
}

XrkWriter& XrkWriter::raw(const Bytes& b) {
    append(out_, b);
    return *this;
}

Bytes i16_sample(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
}

Bytes i32_sample(std::int32_t v) {
    Bytes b(4);
    put32(b, 0, static_cast<std::uint32_t>(v));
    return b;
}

// Converts to a 16-bit float by moving the exponent bias from 127 to 15 and keeping ten mantissa
// bits. For 1.0 the exponent becomes 15 and the mantissa 0, giving 0x3C00. Magnitudes from 65536
// become infinity, those below 2^-14 a signed zero.
Bytes half_sample(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000;
    const int exp = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mant = x & 0x7FFFFF;
    std::uint16_t h;
    if ((x & 0x7FFFFFFF) == 0)
        h = static_cast<std::uint16_t>(sign);
    else if (exp >= 31)
        h = static_cast<std::uint16_t>(sign | 0x7C00);
    else if (exp <= 0)
        h = static_cast<std::uint16_t>(sign);  // fixtures need no subnormals
    else {
        std::uint32_t v = (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
        // A carry out of the mantissa runs into the exponent, which is the right result: the
        // largest float below 2 goes from 0x3FFF to 0x4000, exactly 2.
        if (mant & 0x1000) ++v;  // round half up
        h = static_cast<std::uint16_t>(sign | v);
    }
    return i16_sample(static_cast<std::int16_t>(h));
}

double Scenario::total() const {
    double t = 0;
    for (const auto& l : laps) t += l.duration;
    return t;
}

// Position and velocity at t seconds, from the track if there is one, otherwise from a
// counter-clockwise circle around lat0, lon0 that starts due east of the centre heading north. The
// velocity is the derivative of the position, so the two agree.
void Scenario::position(double t, double& lat, double& lon, double& ve, double& vn) const {
    const double metres_east = kMetresPerDegree * std::cos(lat0 * std::numbers::pi / 180.0);
    if (track_path) {
        const Track::State st = track_path->at(laps, t);
        lat = lat0 + st.y / kMetresPerDegree;
        lon = lon0 + st.x / metres_east;
        ve = st.v_east;
        vn = st.v_north;
        return;
    }
    const double w = speed / radius;
    const double th = w * t;
    const double x = radius * std::cos(th), y = radius * std::sin(th);
    lat = lat0 + y / kMetresPerDegree;
    lon = lon0 + x / metres_east;
    ve = -speed * std::sin(th);
    vn = speed * std::cos(th);
}

Scenario basic_scenario(int laps, double lap_seconds) {
    Scenario s;
    for (int i = 0; i < laps; ++i) {
        // The first lap is tested first, so a single lap is an out lap; three laps give out,
        // timed, in.
        LapKind k = i == 0 ? LapKind::out : i == laps - 1 ? LapKind::in : LapKind::timed;
        // Each lap is a quarter second longer than the one before: 60, 60.25, 60.5. track_scenario
        // overwrites these durations.
        s.laps.push_back({k, lap_seconds + 0.25 * i});
    }
    // Named as a logger names its engine speed, short and long: "RPM" is the name the channel
    // catalog's formulas and the onboard gauges look for.
    ChannelDef rpm{1, "RPM", "RPM", 15, 0, 2, 50000};
    ChannelDef water{2, "WaterT", "Water Temp", 17, 20, 2, 500000};
    ChannelDef acc{3, "LatAcc", "Lateral Acc", 3, 0, 4, 10000};
    ChannelDef lap_time{4, "LapTime", "", 0, 3, 4, 1000000};
    // The last number is the samples per record: 20 at 50 ms fill one second, while the five of
    // LapTime span five. track_scenario finds RPM and LatAcc by short name to replace their
    // functions.
    s.channels.push_back({rpm, [](double t) { return 9000 + 1000 * std::sin(t); }, 20});
    s.channels.push_back({water, [](double t) { return 50 + t / 100; }, 1});
    s.channels.push_back({acc, [](double t) { return std::round(1000 * std::cos(t)); }, 100});
    s.channels.push_back({lap_time, [](double t) { return t; }, 5});
    return s;
}

namespace {

// Four-byte channels become integers, in thousandths for the milli formats: 1.5 is stored as 1500.
// Other sizes yield two bytes, a half float for format 20 and a rounded integer otherwise.
Bytes encode(const ChannelDef& d, double v) {
    const bool milli = d.format == 3 || d.format == 12 || d.format == 24;
    if (d.size == 4) {
        return i32_sample(static_cast<std::int32_t>(std::llround(milli ? v * 1000 : v)));
    }
    if (d.format == 20) return half_sample(static_cast<float>(v));
    return i16_sample(static_cast<std::int16_t>(std::llround(v)));
}

}  // namespace

// Writes the texts and channel definitions, then the data one second at a time: fixes, channel
// records, and laps that ended. The next_ cursors carry over from second to second, so nothing is
// written twice.
Bytes make_xrk(const Scenario& s) {
    XrkWriter w;
    w.text("RCR", s.driver).text("TRK", s.track);
    w.begin_cnf();
    w.text("VEH", s.vehicle).text("CMP", s.championship).text("TMD", s.date).text("TMT", s.time);
    for (const auto& c : s.channels) w.channel(c.def);
    w.end_cnf();

    const double total = s.total();
    std::vector<std::uint32_t> lap_end;
    double end = 0;
    for (const auto& l : s.laps) {
        end += l.duration;
        // Rounds the running sum, not each lap, so rounding errors do not pile up in the end
        // times.
        lap_end.push_back(static_cast<std::uint32_t>(std::llround(end * 1000)));
    }
    std::vector<std::size_t> next_sample(s.channels.size(), 0);
    std::size_t next_fix = 0, next_lap = 0;
    // The extra second catches what falls exactly on the end: with a total of 120 s, the last fix
    // and the lap ending at 120000 ms are written only in the pass up to 121.
    const int seconds = static_cast<int>(std::ceil(total)) + 1;
    for (int sec = 0; sec < seconds; ++sec) {
        const double until = sec + 1;
        for (;;) {
            // Time is computed from the index, not by adding steps, so it does not drift.
            const double t = static_cast<double>(next_fix) / s.gps_hz;
            if (t >= until || t > total) break;
            double lat, lon, ve, vn;
            s.position(t, lat, lon, ve, vn);
            if (s.gps_noise > 0) {
                double dx, dy;
                Track::noise(s.seed, s.gps_noise, t, dx, dy);
                lat += dy / kMetresPerDegree;
                // Noise is in metres, dx east and dy north, and moves the position only; the
                // velocity stays that of the drive.
                lon += dx / (kMetresPerDegree * std::cos(s.lat0 * std::numbers::pi / 180.0));
            }
            const auto ms = static_cast<std::int32_t>(std::llround(t * 1000));
            w.gps(
                gps_record(ms, 400000u + static_cast<std::uint32_t>(ms), lat, lon, s.alt, ve, vn));
            ++next_fix;
        }
        for (std::size_t c = 0; c < s.channels.size(); ++c) {
            const auto& ch = s.channels[c];
            const double dt = ch.def.interval_us / 1e6;
            for (;;) {
                const std::size_t first = next_sample[c];
                const double t0 = static_cast<double>(first) * dt;
                if (t0 >= until || t0 > total) break;
                std::uint16_t k = 0;
                Bytes raw;
                // Stops at the end of the session, so the last record may hold fewer samples, and
                // k is the count really written. per_record must be at least 1, or the cursor
                // would never advance.
                while (k < ch.per_record && static_cast<double>(first + k) * dt <= total) {
                    append(raw, encode(ch.def, ch.value(static_cast<double>(first + k) * dt)));
                    ++k;
                }
                const auto ms = static_cast<std::uint32_t>(
                    std::llround(static_cast<double>(first) * ch.def.interval_us / 1000.0));
                if (ch.per_record == 1)
                    w.sample(ch.def.index, ms, raw);
                else
                    w.samples(ch.def.index, ms, k, raw);
                next_sample[c] += k;
            }
        }
        // Strictly before the end of this second: a lap ending at 60000 ms is written in the pass
        // from 60 to 61, after that second's samples.
        while (next_lap < lap_end.size() && lap_end[next_lap] < until * 1000) {
            const auto dur =
                static_cast<std::uint32_t>(std::llround(s.laps[next_lap].duration * 1000));
            w.lap(static_cast<std::uint16_t>(next_lap + 1), dur, kind_word(s.laps[next_lap].kind),
                  lap_end[next_lap]);
            ++next_lap;
        }
    }
    return w.bytes();
}

Bytes make_xrz(const Bytes& xrk) { return nucleo::zlib::stored_stream(xrk); }

// Month first: 7 March 2024 gives 03/07/2024.
std::string xrk_date(const Day& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.month, d.day, d.year);
    return text;
}

// Reads what xrk_date writes, also accepting one-digit months and days, but the year needs four
// digits. On failure out is left untouched.
bool parse_xrk_date(std::string_view text, Day& out) {
    int parts[3] = {0, 0, 0};
    std::size_t digits[3] = {0, 0, 0};
    int at = 0;
    for (char c : text) {
        if (c == '/') {
            // Returning at a third slash keeps the index within the three-element arrays.
            if (++at > 2) return false;
        } else if (c >= '0' && c <= '9' && digits[at] < 4) {
            parts[at] = parts[at] * 10 + (c - '0');
            ++digits[at];
        } else {
            return false;
        }
    }
    if (at != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 ||
        digits[2] != 4)
        return false;
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = parts[0], day = parts[1], year = parts[2];
    // The month is checked before it indexes the table, which allows 29 days in February; the leap
    // year test below then refuses 29 February 1900 but takes 2000.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    out = Day{year, month, day};
    return true;
}

}  // namespace fixture
