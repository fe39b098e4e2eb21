// The Alfano download reader's steps, in order: container and header, sample stream, sector
// placement and sample times, laps, sample ticks, consistent laps, GPS times, fixes, channels.
#include "alfano/parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "alfano/container.h"
#include "alfano/memory.h"
#include "alfano/protocol.h"
#include "telemetry/gps_channels.h"

namespace nucleo::alfano {

namespace {

// With 19 samples parse fails with kNoGps, with 20 it goes on; past that check, count - 1 and
// times[count - 1] need no empty case.
constexpr std::size_t kMinSamples = 20;
// Largest size of one sample, 26 + 7 = 33 bytes, which makes it also the limit on how far behind a
// sample's start a sector mark may lie.
constexpr std::size_t kMarkedSize = kSampleSize + kMarkerSize;

// address is in logger memory, not an offset into the data, so that it compares directly with
// Sector::address. Positions are in degrees and speed is in km/h until the fixes are built.
struct Sample {
    std::int64_t address;
    double lat, lon, altitude, rpm, speed, t1, t2;
};

// A sector that found its place in the samples: it runs from sample from to sample to, where the
// next one begins, and from start to end in seconds of summed sector times.
struct Bound {
    std::int64_t lap, sector, address, ms;
    std::size_t from, to;
    double start, end;
};

// A timed lap whose counted sample periods agree with its recorded time; f and t are its first and
// last sample indexes.
struct Consistent {
    std::size_t f, t;
    double start, end;
};

std::int32_t i32_at(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::uint16_t u16_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct Position {
    std::int64_t lat, lon;
};

// Whether the position at p looks like a sample, optionally next to a previous one.
bool plausible(std::span<const std::uint8_t> d, std::size_t p,
               const std::optional<Position>& prev) {
    // The test of p against the size comes first because the unsigned subtraction after it would
    // wrap.
    if (p > d.size() || d.size() - p < kSampleSize) return false;
    // Coordinates are millionths of a degree. Widening to 64 bits lets the smallest 32-bit value
    // be negated below without overflow.
    const std::int64_t lat = i32_at(&d[p]), lon = i32_at(&d[p + 4]);
    if (lat == 0 || lon == 0) return false;
    const std::int64_t alat = lat < 0 ? -lat : lat, alon = lon < 0 ? -lon : lon;
    // Accepted magnitudes run from 0.1 degree up to, but not including, 90 for latitude and 180
    // for longitude, so small stray numbers do not pass as positions.
    if (alat >= 90000000 || alon >= 180000000 || alat < 100000 || alon < 100000) return false;
    if (prev) {
        const std::int64_t dl = lat - prev->lat, dn = lon - prev->lon;
        // 2000 units are 0.002 degree, about 220 m of latitude: neighbours must be closer than
        // that on both axes.
        if ((dl < 0 ? -dl : dl) >= 2000 || (dn < 0 ? -dn : dn) >= 2000) return false;
    }
    return true;
}

// Looks from byte 16 for four plausible positions in a row, 26 bytes apart. The stride is that of
// unmarked samples, so a marker in one of the first three moves the later ones out of step and the
// search goes on.
std::size_t first_sample(std::span<const std::uint8_t> d) {
    const std::size_t n = d.size();
    if (n < 120) return 16;
    // The last p tried is n - 104, where four samples of 26 bytes just fit; with n = 120 that is
    // 16 alone.
    for (std::size_t p = 16; p - 16 < n - 119; ++p) {
        std::optional<Position> prev;
        bool ok = true;
        for (std::size_t k = 0; k < 4 && ok; ++k) {
            const std::size_t q = p + k * kSampleSize;
            ok = plausible(d, q, prev);
            if (ok) prev = Position{i32_at(&d[q]), i32_at(&d[q + 4])};
        }
        if (ok) return p;
    }
    // Without a run, the 103 bytes left hold three samples at most, so parse ends with kNoGps.
    return n - 103;
}

std::vector<Sample> read_samples(std::span<const std::uint8_t> d, std::int64_t base) {
    std::vector<Sample> out;
    std::optional<Position> prev;
    std::size_t p = first_sample(d);
    const std::size_t n = d.size();
    while (p <= n && n - p >= kSampleSize) {
        if (!plausible(d, p, prev)) {
            // Moving one byte at a time finds the stream again after damaged or foreign bytes.
            // prev stays at the last accepted sample, so the search resumes near the known
            // position.
            ++p;
            continue;
        }
        const std::uint8_t* s = &d[p];
        // The marker sits between altitude and rpm, so the fields from rpm on move by 7 bytes
        // while position and altitude stay put.
        const bool marker = s[10] == 0x80 && s[11] == 0x80 && s[12] == 0x80 && s[13] == 0x80;
        const std::size_t size = marker ? kMarkedSize : kSampleSize;
        // A marked sample cut off by the end of the data is dropped, as the loop condition has
        // checked for 26 bytes only.
        if (n - p < size) break;
        const std::size_t shift = marker ? kMarkerSize : 0;
        Sample x;
        x.address = base + static_cast<std::int64_t>(p);
        x.lat = i32_at(s) / 1e6;
        x.lon = i32_at(s + 4) / 1e6;
        x.altitude = u16_at(s + 8) / 10.0;
        x.rpm = u16_at(s + 10 + shift);
        x.speed = u16_at(s + 12 + shift) / 10.0;
        x.t1 = u16_at(s + 18 + shift) / 10.0;
        x.t2 = u16_at(s + 20 + shift) / 10.0;
        out.push_back(x);
        prev = Position{i32_at(s), i32_at(s + 4)};
        p += size;
    }
    return out;
}

// Rounds to the nearest integer, halves away from zero; NaN counts 0.
std::int64_t ticks_of(double x) {
    // NaN and huge values are caught before the cast, which is undefined for numbers an int64
    // can't hold.
    if (std::isnan(x)) return 0;
    if (x > 1e15) return static_cast<std::int64_t>(1e15);
    return static_cast<std::int64_t>(std::round(x));
}

}  // namespace

util::Result<telemetry::Session, ParseFailure> parse(std::span<const std::uint8_t> container) {
    auto parts = decode_file(container);
    if (!parts) return util::err(ParseFailure::kInvalidFile);
    const std::int64_t base = entry(parts->entry)->start;
    const auto d = parts->data;
    const auto head = header(d);
    if (!head) return util::err(ParseFailure::kInvalidFile);

    std::vector<Sample> samples = read_samples(d, base);
    const std::size_t count = samples.size();
    if (count < kMinSamples) return util::err(ParseFailure::kNoGps);

    // Sectors placed on the sample stream.
    const std::vector<Sector> secs = sectors(parts->sectors);
    // The highest sector number in the table is taken as the number of sectors in a full lap; the
    // lap kinds below depend on it.
    std::int64_t per_lap = 1;
    if (!secs.empty()) {
        per_lap = 0;
        for (const auto& s : secs) per_lap = std::max(per_lap, s.sector);
    }
    std::vector<std::pair<std::size_t, const Sector*>> pairs;
    for (const auto& sec : secs) {
        // Finds the last sample starting at or before the sector's mark. For a sample at 1000, a
        // mark at 1032 is accepted and one at 1033 is dropped, since even a marked sample has
        // ended by then.
        auto it = std::upper_bound(samples.begin(), samples.end(), sec.address,
                                   [](std::int64_t a, const Sample& s) { return a < s.address; });
        if (it == samples.begin()) continue;
        --it;
        if (sec.address - it->address >= static_cast<std::int64_t>(kMarkedSize)) continue;
        pairs.emplace_back(static_cast<std::size_t>(it - samples.begin()), &sec);
    }
    // Stability keeps table order among sectors on the same sample; the loop below then takes the
    // first of them.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });

    std::vector<double> times(count);
    std::vector<Bound> bounds;
    std::size_t a = 0;
    double t_now = 0;
    for (const auto& [i, sec] : pairs) {
        // Skips a sector ending on sample 0 or on the previous bound's sample. This keeps k at 1
        // or more for the division, and the skipped sector adds no time.
        if (i <= a) continue;
        const double dur = static_cast<double>(sec->ms) / 1000.0;
        const std::size_t k = i - a;
        // Spreads the samples evenly over the sector's recorded time: 5000 ms over 40 samples puts
        // them 0.125 s apart, more than 0.1 where the logger dropped some. Sample i itself is
        // timed by the next sector or the tail loop.
        for (std::size_t j = 0; j < k; ++j) {
            times[a + j] = t_now + static_cast<double>(j) * dur / static_cast<double>(k);
        }
        bounds.push_back(
            Bound{sec->lap, sec->sector, sec->address, sec->ms, a, i, t_now, t_now + dur});
        t_now += dur;
        a = i;
    }
    // No sector time covers the samples after the last bound, so they follow at the nominal
    // period.
    for (std::size_t s = a; s < count; ++s) {
        times[s] = t_now + static_cast<double>(s - a) * kSamplePeriod;
    }

    // Laps from the bounds.
    std::vector<telemetry::Lap> laps;
    {
        std::vector<std::int64_t> numbers;
        for (const auto& b : bounds) numbers.push_back(b.lap);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (std::int64_t num : numbers) {
            const Bound* first = nullptr;
            const Bound* last = nullptr;
            std::int64_t n_bounds = 0;
            for (const auto& b : bounds) {
                if (b.lap != num) continue;
                if (!first) first = &b;
                last = &b;
                ++n_bounds;
            }
            telemetry::Lap l;
            l.number = num;
            l.start = first->start;
            l.end = last->end;
            // A lap is timed when it has its full number of placed sectors and begins with sector
            // 1. With three per lap, a lap with two becomes out if it is the first and in
            // otherwise.
            if (n_bounds == per_lap && first->sector == 1)
                l.kind = telemetry::LapKind::timed;
            else
                l.kind = laps.empty() ? telemetry::LapKind::out : telemetry::LapKind::in;
            laps.push_back(l);
        }
    }
    // Sample to already opens the remainder, so at least one more must follow it to give a lap
    // with a length.
    const bool trailing = bounds.empty() ? count > 1 : count - 1 > bounds.back().to;
    if (trailing) {
        const double e = times[count - 1];
        // An incomplete last lap takes in the remaining samples; after a timed or out lap they
        // form a new in lap with the next number.
        if (!laps.empty() && laps.back().kind == telemetry::LapKind::in) {
            laps.back().end = e;
        } else {
            telemetry::Lap l;
            l.number = laps.empty() ? 1 : laps.back().number + 1;
            l.start = bounds.empty() ? 0 : bounds.back().end;
            l.end = e;
            l.kind = telemetry::LapKind::in;
            laps.push_back(l);
        }
    }

    // Sample ticks: sample periods from the first sample, estimated from distance and speed.
    std::vector<std::int64_t> tick(count, 0);
    for (std::size_t i = 1; i < count; ++i) {
        const Sample& p = samples[i - 1];
        const Sample& q = samples[i];
        // 7.2 is 2 × 3.6: the mean of both speeds, turned from km/h into m/s.
        const double v = (p.speed + q.speed) / 7.2;
        std::int64_t step = 1;
        // Below 4 m/s, or with NaN, one period is assumed, which also keeps a zero speed out of
        // the division.
        if (!(v < 4)) {
            // Flat-earth distance in metres, 111320 per degree, with longitude shortened by the
            // cosine of the latitude. At 20 m/s, samples 6 m apart give 6 / (20 × 0.1) = 3
            // periods, so two were dropped between them.
            const double dist =
                std::hypot((q.lon - p.lon) * 111320.0 * std::cos(p.lat * std::numbers::pi / 180.0),
                           (q.lat - p.lat) * 111320.0);
            step = ticks_of(dist / (v * kSamplePeriod));
        }
        tick[i] = tick[i - 1] + step;
    }
    auto span_of = [&](std::size_t from, std::size_t to) {
        return static_cast<double>(tick[to] - tick[from]) * kSamplePeriod;
    };

    std::vector<Consistent> good;
    for (const auto& l : laps) {
        if (l.kind != telemetry::LapKind::timed) continue;
        const Bound* first = nullptr;
        const Bound* second = nullptr;
        for (const auto& b : bounds) {
            // Exact comparison of doubles works here because the lap's start and end were copied
            // from these bounds.
            if (!first && b.start == l.start) first = &b;
            if (!second && b.end == l.end) second = &b;
        }
        if (!first || !second) continue;
        // Ticks come in steps of 0.1 s, so the limit lets a lap be about one period off but not
        // two.
        if (std::fabs(span_of(first->from, second->to) - (l.end - l.start)) < 0.15) {
            good.push_back(Consistent{first->from, second->to, l.start, l.end});
        }
    }

    // GPS times: within each run of back-to-back consistent laps, times follow the ticks, centred
    // between the laps' recorded ends.
    std::vector<double> gps_times = times;
    for (std::size_t r = 0; r < good.size();) {
        std::size_t e = r + 1;
        while (e < good.size() && good[e].f == good[e - 1].t) ++e;
        const Consistent& first = good[r];
        const Consistent& last = good[e - 1];
        // Both limits start at 0, the offset of the run's own start, so that it counts in the
        // centring. Offsets of 0.04 and -0.10 at the lap ends give c = -0.03, leaving no recorded
        // time more than 0.07 s away.
        double lo = 0, hi = 0;
        for (std::size_t k = r; k < e; ++k) {
            const double off = good[k].end - (span_of(first.f, good[k].t) + first.start);
            lo = std::min(lo, off);
            hi = std::max(hi, off);
        }
        const double c = (lo + hi) / 2;
        // The run's timing carries on for up to 80 samples after its last lap, but stops where the
        // next run begins with timing of its own.
        const std::size_t limit = std::min(last.t + 80, e < good.size() ? good[e].f : count);
        for (std::size_t s = first.f; s < limit && s < count; ++s) {
            gps_times[s] = span_of(first.f, s) + first.start + c;
        }
        r = e;
    }

    std::vector<telemetry::Gps> fixes;
    double newest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        // Retimed stretches can step back where they meet sector-based times, and a tick step can
        // be 0. Dropping fixes that do not advance keeps their times strictly rising; the negated
        // test drops NaN too.
        if (!(gps_times[i] > newest + 1e-6)) continue;
        telemetry::Gps g;
        g.t = gps_times[i];
        g.lat = samples[i].lat;
        g.lon = samples[i].lon;
        g.speed = samples[i].speed / 3.6;
        g.altitude = samples[i].altitude;
        fixes.push_back(g);
        newest = g.t;
    }
    fixes = synced(fixes);

    telemetry::Session s;
    s.driver = head->driver;
    s.track = head->track;
    s.date = head->date;
    s.time = head->time;
    s.laps = std::move(laps);
    for (auto& c : telemetry::gps_channels(fixes)) {
        // synced leaves accuracies and satellites at their defaults, so these channels would hold
        // no measured values.
        if (c.id == "gpsPosAcc" || c.id == "gpsSpdAcc" || c.id == "gpsNsat") continue;
        s.channels.push_back(std::move(c));
    }
    // Logged channels keep the sector-based times, not the re-timed GPS ones, and a channel with
    // nothing but zeros is left out.
    auto logged = [&](const char* id, const char* name, const char* unit, double Sample::*field) {
        std::vector<double> values(count);
        bool any = false;
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = samples[i].*field;
            if (values[i] != 0) any = true;
        }
        if (any) s.channels.push_back(telemetry::Channel::make(id, name, unit, times, values));
    };
    logged("RPM", "RPM", "rpm", &Sample::rpm);
    logged("T1", "Temperature 1", "°C", &Sample::t1);
    logged("T2", "Temperature 2", "°C", &Sample::t2);
    s.gps = std::move(fixes);
    return s;
}

}  // namespace nucleo::alfano
