// The lap aligner, the average line and lap cutting; see LapAligner.h.
#include "analysis/LapAligner.h"

#include <cstdlib>

#include "bridge/Nucleo.h"
#include "session/SessionWire.h"

namespace zavora {

namespace {

// Packs sessions, laps, gates and traces into requests for the core and unpacks the replies; the
// geometry itself is computed there. An aligner starts from a line, taken from a map or averaged
// from the session, and its constructor asks the core once for the gates and apexes on it. From
// then on each aligner request begins with that line, its gates and its apexes, followed by the
// arguments of the call. The fields are written without names, so the order of the writes is the
// layout of the request.
constexpr double kSpacing = 10.0;
constexpr double kHalfWidth = 15.0;
constexpr std::size_t kMinLine = 20;

// Six doubles per gate, read by separate statements because their order is the layout. Reading one
// more or one fewer would also misplace every gate after the first and the apexes that follow the
// list.
TrackGate readGate(WireReader& r) {
    TrackGate g;
    g.x = r.f64();
    g.y = r.f64();
    g.dx = r.f64();
    g.dy = r.f64();
    g.halfWidth = r.f64();
    g.station = r.f64();
    return g;
}

// Cuts and sector times need only where each sector ends, so nothing else of a sector is sent. The
// ends keep the order of the given list, with no sorting here, and no sectors give an empty list.
std::vector<double> endsOf(const std::vector<TrackSector>& sectors) {
    std::vector<double> e;
    for (const TrackSector& s : sectors) e.push_back(s.end);
    return e;
}

// A zero byte means that no list follows, so nothing more may be read. This keeps "no result"
// apart from a list that is present but empty.
std::optional<std::vector<double>> readOptList(WireReader& r) {
    if (r.u8() == 0) return std::nullopt;
    return r.f64s();
}

}  // namespace

namespace TrackLine {

LapTrace average(const std::vector<LapTrace>& traces, const LapTrace& seed, double halfWidth,
                 std::int64_t passes) {
    // The count travels as 32 bits. Unchecked, -1 would be sent as 4,294,967,295 and 4,294,967,296
    // as 0. The abort ends the process and cannot be caught, so callers must pass a value in
    // range.
    if (passes < 0 || passes > 0xFFFFFFFFll) std::abort();  // a caller's defect
    return Nucleo::call(
        Nucleo::Op::averageLine,
        [&](WireWriter& w) {
            LapTrace::writeList(w, traces);
            seed.write(w);
            w.f64(halfWidth);
            w.u32(static_cast<std::uint32_t>(passes));
        },
        LapTrace::read);
}

// Picks the lap whose trace seeds the average: the given number, or the best lap when none is
// given. A given number without a trace yields no line; it does not fall back to the best lap.
std::optional<LapTrace> average(const AnalysisData& data, std::optional<std::int64_t> seed) {
    std::optional<std::int64_t> number = seed;
    if (!number) {
        const auto best = data.bestLap();
        if (best) number = best->number;
    }
    if (!number || !data.origin) return std::nullopt;
    auto it = data.traces.find(*number);
    if (it == data.traces.end()) return std::nullopt;
    return Nucleo::call(
        Nucleo::Op::averageSession,
        [&](WireWriter& w) {
            data.write(w);
            // The core receives the seed as a whole trace after the session, not as a lap number.
            it->second.write(w);
        },
        [](WireReader& r) -> std::optional<LapTrace> {
            if (r.u8() == 0) return std::nullopt;
            return LapTrace::read(r);
        });
}

}  // namespace TrackLine

namespace LapCutter {

std::vector<double> crossingTimes(const std::vector<GPSSample>& gps, const GPSSample& origin,
                                  const TrackGate& gate, Shift shift) {
    return Nucleo::call(
        Nucleo::Op::crossingTimes,
        [&](WireWriter& w) {
            SessionWire::gps(w, gps);
            // The origin goes as a GPS list of one sample, the same form that the trace request
            // uses.
            SessionWire::gps(w, {origin});
            gate.write(w);
            w.f64(shift.first);
            w.f64(shift.second);
        },
        [](WireReader& r) { return r.f64s(); });
}

std::vector<XRKLap> cut(const std::vector<XRKLap>& laps, const std::vector<double>& times,
                        double window) {
    return Nucleo::call(
        Nucleo::Op::cutAt,
        [&](WireWriter& w) {
            SessionWire::laps(w, laps);
            w.f64s(times);
            w.f64(window);
        },
        [](WireReader& r) { return SessionWire::laps(r); });
}

// Cuts a whole session in one request, with one general shift and a separate shift for each lap
// listed in `lapShifts`. An empty map is valid and sends a count of zero.
std::vector<XRKLap> cut(const AnalysisData& data, const TrackGate& gate, Shift shift,
                        const std::map<std::int64_t, Shift>& lapShifts) {
    return Nucleo::call(
        Nucleo::Op::cutSession,
        [&](WireWriter& w) {
            data.write(w);
            gate.write(w);
            w.f64(shift.first);
            w.f64(shift.second);
            // The count must precede the entries, since it is what tells the reader how many
            // number and shift groups follow.
            w.u32(static_cast<std::uint32_t>(lapShifts.size()));
            for (const auto& [lap, s] : lapShifts) {  // ascending lap number
                w.i64(lap);
                w.f64(s.first);
                w.f64(s.second);
            }
        },
        [](WireReader& r) { return SessionWire::laps(r); });
}

}  // namespace LapCutter

// `line` is filled from the parameter before the body runs, so the request can write it. `gates`
// and `apexes` come from the reply, and a failure throws out of the constructor, leaving no
// half-built aligner. The spacing and half width are used for this request only and are not kept.
LapAligner::LapAligner(LapTrace l, double spacing, double halfWidth) : line(std::move(l)) {
    Nucleo::call(
        Nucleo::Op::alignerNew,
        [&](WireWriter& w) {
            line.write(w);
            w.f64(spacing);
            w.f64(halfWidth);
        },
        [&](WireReader& r) {
            gates = r.list(readGate);
            apexes = r.f64s();
        });
}

std::optional<LapAligner> LapAligner::make(const AnalysisData& data, const TrackMap* map) {
    // The origin is checked first because the map branch dereferences it to place the map's line
    // on the session's plane.
    if (!data.origin) return std::nullopt;
    std::optional<LapTrace> line;
    if (map) {
        // A map that gives no line ends in no aligner; the session's average is not tried in its
        // place.
        line = map->trace(*data.origin);
    } else {
        line = TrackLine::average(data, std::nullopt);
    }
    // The limit itself is rejected: 20 points give no aligner, 21 do.
    if (!line || line->x.size() <= kMinLine) return std::nullopt;
    return LapAligner(std::move(*line), kSpacing, kHalfWidth);
}

// Looks for a station of exactly 0, so a gate at 0.001 does not match, and gives null when there
// is none. The pointer refers into `gates`: it must not outlive the aligner or a change to that
// list.
const TrackGate* LapAligner::finish() const {
    for (const TrackGate& g : gates) {
        if (g.station == 0) return &g;
    }
    return nullptr;
}

// The common head of the aligner's requests, which must come before their own arguments. The gates
// and apexes belong to the line they were computed from, so replacing `line` alone would send a
// set that does not match.
void LapAligner::write(WireWriter& w) const {
    line.write(w);
    w.u32(static_cast<std::uint32_t>(gates.size()));
    for (const TrackGate& g : gates) g.write(w);
    w.f64s(apexes);
}

std::vector<LapAligner::Knot> LapAligner::knots(const LapTrace& trace) const {
    return Nucleo::call(
        Nucleo::Op::knots,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
        },
        [](WireReader& r) {
            // The reply holds two whole lists, all distances and then all stations, not
            // alternating pairs.
            const std::vector<double> d = r.f64s();
            const std::vector<double> s = r.f64s();
            std::vector<Knot> out;
            // Pairs by position and stops at the shorter list, so 5 distances with 4 stations give
            // 4 knots and no read past the end.
            for (std::size_t i = 0; i < d.size() && i < s.size(); ++i) out.push_back({d[i], s[i]});
            return out;
        });
}

std::vector<double> LapAligner::stations(const LapTrace& trace) const {
    return Nucleo::call(
        Nucleo::Op::stations,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
        },
        [](WireReader& r) { return r.f64s(); });
}

std::vector<double> LapAligner::referenceDistances(const LapTrace& trace,
                                                   const LapTrace& reference) const {
    return Nucleo::call(
        Nucleo::Op::alignedReference,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
            reference.write(w);
        },
        [](WireReader& r) { return r.f64s(); });
}

// The trace goes first and the reference second. Both have the same type, so swapped arguments
// would compile and reverse the roles of the two laps.
std::vector<double> LapAligner::delta(const LapTrace& trace, const LapTrace& reference) const {
    return Nucleo::call(
        Nucleo::Op::alignedDelta,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
            reference.write(w);
        },
        [](WireReader& r) { return r.f64s(); });
}

bool LapAligner::follows(const LapTrace& trace) const {
    return Nucleo::call(
        Nucleo::Op::follows,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
        },
        [](WireReader& r) { return r.boolean(); });
}

std::optional<std::vector<double>> LapAligner::cuts(const LapTrace& trace,
                                                    const std::vector<TrackSector>& sectors) const {
    return Nucleo::call(
        Nucleo::Op::cuts,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
            w.f64s(endsOf(sectors));
        },
        readOptList);
}

// Sends the same arguments as `cuts` under another operation; the two replies also share the
// presence byte read by `readOptList`, so none here means the core gave no times.
std::optional<std::vector<double>> LapAligner::sectorTimes(
    const LapTrace& trace, const std::vector<TrackSector>& sectors) const {
    return Nucleo::call(
        Nucleo::Op::sectorTimes,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
            w.f64s(endsOf(sectors));
        },
        readOptList);
}

DeltaCheck LapAligner::check(const LapTrace& trace, const LapTrace& reference,
                             std::optional<double> expected,
                             const std::optional<std::vector<GPSSample>>& gps,
                             const std::optional<std::vector<GPSSample>>& refGPS) const {
    return Nucleo::call(
        Nucleo::Op::deltaCheck,
        [&](WireWriter& w) {
            write(w);
            trace.write(w);
            reference.write(w);
            w.optF64(expected);
            // The trace's samples go before the reference's, matching the order of the two traces
            // above.
            SessionWire::optGPS(w, gps);
            SessionWire::optGPS(w, refGPS);
        },
        DeltaCheck::read);
}

Shift LapAligner::shift(const AnalysisData& data) const {
    return Nucleo::call(
        Nucleo::Op::sessionShift,
        [&](WireWriter& w) {
            write(w);
            data.write(w);
        },
        [](WireReader& r) {
            const double dx = r.f64();
            const double dy = r.f64();
            return Shift{dx, dy};
        });
}

std::map<std::int64_t, LapTrace> LapAligner::laps(const AnalysisData& data, Shift s) const {
    // Without an origin the result is empty and the core is not called.
    if (!data.origin) return {};
    const std::vector<LapTrace> traces = Nucleo::call(
        Nucleo::Op::alignedLaps,
        [&](WireWriter& w) {
            write(w);
            data.write(w);
            w.f64(s.first);
            w.f64(s.second);
        },
        LapTrace::readList);
    std::map<std::int64_t, LapTrace> out;
    // Keyed by the number inside each returned trace, not by its place in the list. If two traces
    // carry the same number, the later one replaces the earlier.
    for (const LapTrace& t : traces) out.insert_or_assign(t.lap.number, t);
    return out;
}

}  // namespace zavora
