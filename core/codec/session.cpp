// Readers and writers of the session model's wire layouts.
#include "codec/session.h"

#include <cmath>
#include <cstring>

#include "util/memory.h"

namespace nucleo::codec {

namespace {

// Carries the session model to and from the wire. The whole-session functions are built from those
// for laps, channels and GPS lists, and each reader must match its writer field by field. Readers
// do not stop at a bad field but leave the failure in the reader, to be tested once at the end.
// The size functions repeat the writers' layouts as arithmetic, so a change to a layout has to be
// made in the reader, the writer and the size together.
telemetry::LapKind kind_from_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return telemetry::LapKind::out;
        case 2:
            return telemetry::LapKind::in;
        // Code 1 and the unknown codes 3 to 255 all read as timed; none is refused.
        default:
            return telemetry::LapKind::timed;
    }
}

// Satellite counts travel as f64. A value that is not a whole number in range cannot come from
// a writer of ours; it is refused rather than cast (a NaN or huge cast is undefined) or
// truncated (2.5 satellites is no count at all).
bool satellites_from(double v, std::int64_t& out) {
    // The bounds lie just inside the int64 range of about 9.22e18, so a value that passes can be
    // cast without overflow.
    if (!std::isfinite(v) || v <= -9.2e18 || v >= 9.2e18 || std::trunc(v) != v) return false;
    out = static_cast<std::int64_t>(v);  // exact: v is whole and in range
    return true;
}

}  // namespace

telemetry::Lap get_lap(wire::R& r) {
    telemetry::Lap lap;
    lap.number = r.i64();
    lap.start = r.f64();
    lap.end = r.f64();
    lap.kind = kind_from_code(r.u8());
    return lap;
}

void put_lap(wire::W& w, const telemetry::Lap& lap) {
    w.i64(lap.number);
    w.f64(lap.start);
    w.f64(lap.end);
    w.u8(static_cast<std::uint8_t>(lap.kind));
}

std::vector<telemetry::Lap> get_laps(wire::R& r) { return r.list(get_lap); }

void put_laps(wire::W& w, const std::vector<telemetry::Lap>& laps) {
    w.len(laps.size());
    for (const auto& lap : laps) put_lap(w, lap);
}

telemetry::Channel get_channel(wire::R& r) {
    telemetry::Channel c;
    c.id = r.str();
    c.name = r.str();
    c.unit = r.str();
    c.times = r.f64s();
    c.values = r.f64s();
    c.stepped = r.u8() != 0;
    // Times and values are paired by index, so a channel with unequal lists is refused.
    if (r.ok() && c.times.size() != c.values.size()) r.refuse();
    return c;
}

void put_channel(wire::W& w, const telemetry::Channel& c) {
    w.str(c.id);
    w.str(c.name);
    w.str(c.unit);
    w.f64s(c.times);
    w.f64s(c.values);
    w.u8(c.stepped ? 1 : 0);
}

std::vector<telemetry::Channel> get_channels(wire::R& r) { return r.list(get_channel); }

namespace {

// Mirrors put_channel: 4 bytes of count before each text and list, 8 per double, 1 for the flag.
// With id "a", name "b", no unit and two samples that is 5 + 5 + 4 + 20 + 20 + 1 = 55.
std::size_t channel_size(const telemetry::Channel& c) {
    return 4 + c.id.size() + 4 + c.name.size() + 4 + c.unit.size() + 4 + 8 * c.times.size() + 4 +
           8 * c.values.size() + 1;
}

}  // namespace

void put_channels(wire::W& w, const std::vector<telemetry::Channel>& cs) {
    // A list of channels is mostly samples: its exact size is allocated at once.
    std::size_t n = 4;
    for (const auto& c : cs) n += channel_size(c);
    // The reservation is a total, so the bytes already in the writer are added to those of the
    // list.
    w.reserve(w.size() + n);
    w.len(cs.size());
    for (const auto& c : cs) put_channel(w, c);
}

std::vector<telemetry::Gps> get_gps(wire::R& r) {
    const std::uint32_t n = r.u32();
    std::vector<double> cols[8];
    for (auto& col : cols) {
        col = r.f64s();
        if (r.ok() && col.size() != n) r.refuse();
    }
    auto course = r.opt_f64s();
    if (r.ok() && course.size() != n) r.refuse();
    // Leaves before `out` is sized, so a count that the columns do not bear out never drives the
    // allocation.
    if (!r.ok()) return {};

    std::vector<telemetry::Gps> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto& g = out[i];
        g.t = cols[0][i];
        g.lat = cols[1][i];
        g.lon = cols[2][i];
        g.speed = cols[3][i];
        g.altitude = cols[4][i];
        if (!satellites_from(cols[5][i], g.satellites)) {
            r.refuse();
            return {};
        }
        g.posAccuracy = cols[6][i];
        g.speedAccuracy = cols[7][i];
        g.course = course[i];
    }
    return out;
}

void put_gps(wire::W& w, const std::vector<telemetry::Gps>& fixes) {
    const std::size_t n = fixes.size();
    w.len(n);
    // Each column is written in place: its count, then n doubles.
    w.reserve(w.size() + 8 * (4 + 8 * n) + 4 + 9 * n);
    // Copies one field of every fix past the writer's current end. This relies on the reservation
    // above, as nothing here checks the room left, and the size is raised only after the copy.
    auto doubles = [&](auto field) {
        std::uint8_t* at = w.data_at(w.size());
        for (std::size_t i = 0; i < n; ++i) {
            const double v = field(fixes[i]);
            std::memcpy(at + 8 * i, &v, 8);
        }
        w.resize(w.size() + 8 * n);
    };
    auto column = [&](auto field) {
        w.len(n);
        doubles(field);
    };
    column([](const telemetry::Gps& g) { return g.t; });
    column([](const telemetry::Gps& g) { return g.lat; });
    column([](const telemetry::Gps& g) { return g.lon; });
    column([](const telemetry::Gps& g) { return g.speed; });
    column([](const telemetry::Gps& g) { return g.altitude; });
    column([](const telemetry::Gps& g) { return static_cast<double>(g.satellites); });
    column([](const telemetry::Gps& g) { return g.posAccuracy; });
    column([](const telemetry::Gps& g) { return g.speedAccuracy; });
    // The course as optional values: the count, n presence flags, n values (0 where absent).
    w.len(n);
    for (const auto& g : fixes) w.u8(g.course ? 1 : 0);
    // Uses `doubles` and not `column`, because flags and values share the one count written above.
    doubles([](const telemetry::Gps& g) { return g.course ? *g.course : 0.0; });
}

std::optional<telemetry::Gps> get_one_gps(wire::R& r) {
    auto fixes = get_gps(r);
    // An empty list gives none without refusing the request, so a caller that must have a fix has
    // to refuse it itself, as get_origin does.
    if (!r.ok() || fixes.empty()) return std::nullopt;
    return fixes.front();
}

void put_one_gps(wire::W& w, const telemetry::Gps& fix) { put_gps(w, {fix}); }

std::optional<std::vector<telemetry::Gps>> get_opt_gps(wire::R& r) {
    if (r.u8() == 0) return std::nullopt;
    auto fixes = get_gps(r);
    // None stands for both a clear flag and a broken list; `r.ok()` tells them apart.
    if (!r.ok()) return std::nullopt;
    return fixes;
}

telemetry::Session get_session(wire::R& r) {
    telemetry::Session s;
    s.driver = r.str();
    s.track = r.str();
    s.vehicle = r.str();
    s.championship = r.str();
    s.date = r.str();
    s.time = r.str();
    s.laps = get_laps(r);
    s.channels = get_channels(r);
    s.gps = get_gps(r);
    return s;
}

namespace {

void put_texts(wire::W& w, const telemetry::Session& s) {
    w.str(s.driver);
    w.str(s.track);
    w.str(s.vehicle);
    w.str(s.championship);
    w.str(s.date);
    w.str(s.time);
}

}  // namespace

void put_session(wire::W& w, const telemetry::Session& s) {
    put_texts(w, s);
    put_laps(w, s.laps);
    put_channels(w, s.channels);
    put_gps(w, s.gps);
}

// Leaves the session with its channels' samples gone, so session_size has to be called before
// this, not after.
void put_session(wire::W& w, telemetry::Session&& s) {
    put_texts(w, s);
    put_laps(w, s.laps);
    w.len(s.channels.size());
    for (auto& c : s.channels) {
        put_channel(w, c);
        // The pages are released while the vectors still own them; after the swaps these pointers
        // would dangle.
        util::release_pages(c.times.data(), c.times.size() * sizeof(double));
        util::release_pages(c.values.data(), c.values.size() * sizeof(double));
        // Swapping with an empty temporary gives the storage up, whereas clear() would keep the
        // capacity.
        std::vector<double>().swap(c.times);
        std::vector<double>().swap(c.values);
    }
    put_gps(w, s.gps);
}

std::size_t session_size(const telemetry::Session& s) {
    std::size_t n = 0;
    for (const std::string* t :
         {&s.driver, &s.track, &s.vehicle, &s.championship, &s.date, &s.time}) {
        n += 4 + t->size();
    }
    // A lap is 8 + 8 + 8 + 1 = 25 bytes, after the 4-byte count of the list.
    n += 4 + 25 * s.laps.size();
    n += 4;
    for (const auto& c : s.channels) n += channel_size(c);
    const std::size_t g = s.gps.size();
    // The same sum as in put_gps plus the leading count: two fixes take 4 + 160 + 4 + 18 = 186
    // bytes.
    n += 4 + 8 * (4 + 8 * g) + 4 + 9 * g;
    return n;
}

}  // namespace nucleo::codec
