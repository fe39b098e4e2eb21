// Lap and GPS list codecs of the lap analysis; see laps_gps.h.
#include "codec/laps_gps.h"

namespace nucleo::codec {
// Reads and writes laps and GPS lists for the lap analysis, with a fix cut down to time and
// position. Malformed input is marked on the reader and an empty value comes back, so only
// `r.ok()` tells a refused list from one that holds no fixes.
inline namespace analysis_laps {

trace::Lap get_lap(wire::R& r) {
    trace::Lap lap;
    lap.number = r.i64();
    lap.start = r.f64();
    lap.end = r.f64();
    const std::uint8_t k = r.u8();
    // An unknown code, such as 7, reads as timed and is not refused.
    lap.kind = k == 0 ? trace::LapKind::out : (k == 2 ? trace::LapKind::in : trace::LapKind::timed);
    return lap;
}

void put_lap(wire::W& w, const trace::Lap& lap) {
    w.i64(lap.number);
    w.f64(lap.start);
    w.f64(lap.end);
    w.u8(static_cast<std::uint8_t>(lap.kind));
}

std::vector<trace::Lap> get_laps(wire::R& r) { return r.list(get_lap); }

void put_laps(wire::W& w, const std::vector<trace::Lap>& laps) {
    w.len(laps.size());
    for (const trace::Lap& lap : laps) put_lap(w, lap);
}

std::vector<trace::Fix> get_gps(wire::R& r) {
    const std::uint32_t n = r.u32();
    std::vector<double> t = r.f64s(), lat = r.f64s(), lon = r.f64s();
    for (int c = 0; c < 6 && r.ok(); ++c) {
        if (r.f64s().size() != n) r.refuse();
    }
    const auto course = r.opt_f64s();
    if (!r.ok() || t.size() != n || lat.size() != n || lon.size() != n || course.size() != n) {
        r.refuse();
        return {};
    }
    // Sized only after the columns have matched the count, so a false count cannot cause a large
    // allocation.
    std::vector<trace::Fix> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = {t[i], lat[i], lon[i]};
    return out;
}

trace::Fix get_one_gps(wire::R& r) {
    std::vector<trace::Fix> v = get_gps(r);
    if (v.empty()) {
        r.refuse();
        return {};
    }
    return v[0];
}

std::optional<std::vector<trace::Fix>> get_opt_gps(wire::R& r) {
    // A flagged list that fails to read comes back present but empty.
    if (!r.boolean()) return std::nullopt;
    return get_gps(r);
}

}  // namespace analysis_laps
}  // namespace nucleo::codec
