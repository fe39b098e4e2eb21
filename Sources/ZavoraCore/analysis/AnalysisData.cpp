// Analysis data; see AnalysisData.h.
#include "analysis/AnalysisData.h"

#include <algorithm>
#include <cmath>

#include "bridge/Nucleo.h"
#include "session/SessionWire.h"

namespace zavora {

namespace {

// Puts a recorded session on a flat local plane, in metres east and north of one GPS fix, and
// answers questions about its laps from there. The constructor fixes the origin and builds the
// traces; `laps` then filters by trace and exclusion, and `bestLap` and `write` both work from
// that filtered list. The best lap and the GPS channels are computed by the core through
// `Nucleo::call`.
constexpr double kPi = 3.141592653589793;
constexpr double kMetresPerDegree = 111320.0;

}  // namespace

AnalysisData::AnalysisData(XRKSession s, std::optional<GPSSample> o, std::set<std::int64_t> ex)
    : session(std::move(s)), origin(std::move(o)), excluded(std::move(ex)) {
    // A given origin wins over the session's first fix, which lets several sessions share a plane.
    // With neither, there are no traces and `laps` returns nothing.
    if (!origin && !session.gps.empty()) origin = session.gps.front();
    if (!origin) return;
    const auto made = LapTrace::make(session.laps, session.gps, *origin);
    const std::size_t n = std::min(made.size(), session.laps.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Traces are keyed by lap number, so with a repeated number the last lap decides: its
        // trace replaces the earlier one, or, if it has none, removes it.
        const std::int64_t number = session.laps[i].number;
        if (made[i]) {
            traces.insert_or_assign(number, *made[i]);
        } else {
            traces.erase(number);
        }
    }
}

std::vector<XRKLap> AnalysisData::laps() const {
    std::vector<XRKLap> out;
    for (const XRKLap& l : session.laps) {
        if (traces.count(l.number) && !excluded.count(l.number)) out.push_back(l);
    }
    return out;
}

std::optional<XRKLap> AnalysisData::bestLap() const {
    const std::vector<XRKLap> ls = laps();
    std::vector<double> lengths;
    lengths.reserve(ls.size());
    for (const XRKLap& l : ls) lengths.push_back(traces.at(l.number).length());
    const auto index = Nucleo::call(
        Nucleo::Op::bestLap,
        [&](WireWriter& w) {
            SessionWire::laps(w, ls);
            w.f64s(lengths);
        },
        [](WireReader& r) { return r.optI64(); });
    // The core answers with a position in `ls`, not a lap number, so it is range-checked before
    // use.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= ls.size()) return std::nullopt;
    return ls[static_cast<std::size_t>(*index)];
}

std::pair<double, double> AnalysisData::coordinate(double x, double y) const {
    if (!origin) return {0.0, 0.0};
    // Inverse of `Telemetry::xy`, latitude first. At an origin on latitude 60, where the cosine is
    // 0.5, 1113.2 m north is 0.01 degree and 1113.2 m east is 0.02 degree.
    return {y / kMetresPerDegree + origin->lat,
            x / (kMetresPerDegree * std::cos(origin->lat * kPi / 180.0)) + origin->lon};
}

std::optional<double> AnalysisData::minimum(const TelemetryChannel& channel, std::int64_t lap,
                                            const TrackCorner& corner, double refLength) const {
    auto it = traces.find(lap);
    if (it == traces.end()) return std::nullopt;
    const LapTrace& t = it->second;
    const qsizetype i0 = t.indexAtReferenceDistance(corner.start, refLength);
    const qsizetype i1 = t.indexAtReferenceDistance(corner.end, refLength);
    if (i1 < i0) return std::nullopt;
    std::optional<double> best;
    for (qsizetype k = i0; k <= i1 && static_cast<std::size_t>(k) < t.time.size(); ++k) {
        // Trace times count from the lap's start, while the channel is read in session time, hence
        // the sum. Points without a value are skipped; if none has one, the result is empty.
        const auto v = channel.valueAt(t.lap.start + t.time[static_cast<std::size_t>(k)]);
        if (v && (!best || *v < *best)) best = v;
    }
    return best;
}

void AnalysisData::write(WireWriter& w) const {
    SessionWire::gps(w, session.gps);
    w.u8(origin ? 1 : 0);
    if (origin) SessionWire::gps(w, {*origin});
    SessionWire::laps(w, session.laps);
    // The numbers cover every trace, excluded laps too, in ascending order; the traces written
    // after them are those of `laps` only.
    w.u32(static_cast<std::uint32_t>(traces.size()));
    for (const auto& [number, trace] : traces) w.i64(number);
    std::vector<LapTrace> in;
    for (const XRKLap& l : laps()) in.push_back(traces.at(l.number));
    LapTrace::writeList(w, in);
}

namespace Telemetry {

qsizetype lowerBound(const std::vector<double>& values, double x) {
    return LapTrace::index(values, x);
}

std::pair<double, double> xy(const GPSSample& p, const GPSSample& origin) {
    // Scales longitude by the origin's latitude, not the sample's, so the whole plane has one
    // scale and `coordinate` can undo it.
    return {std::cos(origin.lat * kPi / 180.0) * ((p.lon - origin.lon) * kMetresPerDegree),
            (p.lat - origin.lat) * kMetresPerDegree};
}

std::vector<TelemetryChannel> gpsChannels(const std::vector<GPSSample>& gps) {
    return Nucleo::call(
        Nucleo::Op::gpsChannels, [&](WireWriter& w) { SessionWire::gps(w, gps); },
        [](WireReader& r) { return SessionWire::channels(r); });
}

}  // namespace Telemetry

}  // namespace zavora
