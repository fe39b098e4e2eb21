// Session model readers and writers on the application side. The layouts are the core's
// (core/codec/session.cpp reads and writes them on the core's own records); this file speaks
// them on the application's Qt records through the bridge's WireReader and WireWriter, so the
// two share the layout, not code. The reading rules follow the core's: a lap kind other than 0
// and 2 is timed, GPS columns of another length are malformed. The core refuses a satellites
// value that is not a whole number; here the value comes from the core, which writes only whole
// ones, so only the cast is guarded.
#include "session/SessionWire.h"

#include <cmath>

namespace zavora::SessionWire {

namespace {

XRKLap::Kind kindOf(std::uint8_t code) {
    if (code == 0) return XRKLap::Kind::out;
    if (code == 2) return XRKLap::Kind::in;
    return XRKLap::Kind::timed;
}

std::int64_t satellitesOf(double v) {
    if (!std::isfinite(v) || v <= -9.2e18 || v >= 9.2e18) return 0;
    return static_cast<std::int64_t>(v);  // truncation toward zero
}

}  // namespace

void lap(WireWriter& w, const XRKLap& l) {
    w.i64(l.number);
    w.f64(l.start);
    w.f64(l.end);
    w.u8(static_cast<std::uint8_t>(l.kind));
}

void laps(WireWriter& w, const std::vector<XRKLap>& ls) {
    w.u32(static_cast<std::uint32_t>(ls.size()));
    for (const auto& l : ls) lap(w, l);
}

void channels(WireWriter& w, const std::vector<TelemetryChannel>& cs) {
    w.u32(static_cast<std::uint32_t>(cs.size()));
    for (const auto& c : cs) {
        w.str(c.id);
        w.str(c.name);
        w.str(c.unit);
        w.f64s(c.times);
        w.f64s(c.values);
        w.u8(c.stepped ? 1 : 0);
    }
}

void gps(WireWriter& w, const std::vector<GPSSample>& fixes) {
    const std::size_t n = fixes.size();
    w.u32(static_cast<std::uint32_t>(n));
    std::vector<double> col(n);
    auto column = [&](auto field) {
        for (std::size_t i = 0; i < n; ++i) col[i] = field(fixes[i]);
        w.f64s(col);
    };
    column([](const GPSSample& g) { return g.t; });
    column([](const GPSSample& g) { return g.lat; });
    column([](const GPSSample& g) { return g.lon; });
    column([](const GPSSample& g) { return g.speed; });
    column([](const GPSSample& g) { return g.altitude; });
    column([](const GPSSample& g) { return static_cast<double>(g.satellites); });
    column([](const GPSSample& g) { return g.posAccuracy; });
    column([](const GPSSample& g) { return g.speedAccuracy; });
    std::vector<std::optional<double>> course(n);
    for (std::size_t i = 0; i < n; ++i) course[i] = fixes[i].course;
    w.optF64s(course);
}

void optGPS(WireWriter& w, const std::optional<std::vector<GPSSample>>& fixes) {
    w.u8(fixes ? 1 : 0);
    if (fixes) gps(w, *fixes);
}

XRKLap lap(WireReader& r) {
    XRKLap l;
    l.number = r.i64();
    l.start = r.f64();
    l.end = r.f64();
    l.kind = kindOf(r.u8());
    return l;
}

std::vector<XRKLap> laps(WireReader& r) {
    return r.list([](WireReader& rr) { return lap(rr); });
}

namespace {

// A channel whose sample lists are copied a piece at a time when `read` is given.
TelemetryChannel channelOf(WireReader& r, const std::function<void(std::size_t)>& read) {
    TelemetryChannel c;
    c.id = r.str();
    c.name = r.str();
    c.unit = r.str();
    c.times = read ? r.f64s(read) : r.f64s();
    c.values = read ? r.f64s(read) : r.f64s();
    c.stepped = r.u8() != 0;
    return c;
}

}  // namespace

TelemetryChannel channel(WireReader& r) { return channelOf(r, {}); }

std::vector<TelemetryChannel> channels(WireReader& r) {
    return r.list([](WireReader& rr) { return channel(rr); });
}

std::vector<GPSSample> gps(WireReader& r) {
    const std::uint32_t n = r.u32();
    std::vector<double> cols[8];
    for (auto& col : cols) {
        col = r.f64s();
        if (col.size() != n) throw WireReader::Malformed{};
    }
    auto course = r.optF64s();
    if (course.size() != n) throw WireReader::Malformed{};
    std::vector<GPSSample> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        GPSSample& g = out[i];
        g.t = cols[0][i];
        g.lat = cols[1][i];
        g.lon = cols[2][i];
        g.speed = cols[3][i];
        g.altitude = cols[4][i];
        g.satellites = satellitesOf(cols[5][i]);
        g.posAccuracy = cols[6][i];
        g.speedAccuracy = cols[7][i];
        g.course = course[i];
    }
    return out;
}

XRKSession session(WireReader& r, const std::function<void(std::size_t)>& read) {
    XRKSession s;
    s.driver = r.str();
    s.track = r.str();
    s.vehicle = r.str();
    s.championship = r.str();
    s.date = r.str();
    s.time = r.str();
    s.laps = laps(r);
    if (read) {
        const std::uint32_t n = r.u32();
        s.channels.reserve(n < WireReader::kListReserve ? n : WireReader::kListReserve);
        for (std::uint32_t i = 0; i < n; ++i) {
            s.channels.push_back(channelOf(r, read));
            read(r.position());
        }
    } else {
        s.channels = channels(r);
    }
    s.gps = gps(r);
    return s;
}

}  // namespace zavora::SessionWire
