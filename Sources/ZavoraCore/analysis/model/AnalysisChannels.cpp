// AnalysisState: the channels the charts may offer and the values of one channel along one lap,
// including the three channels that compare a lap with the reference lap ("delta",
// "sectorDelta", "speedDiff"), the distance axis measured on the reference lap, the recomputation
// of derived and math channels, and the library identity of a lap's session. Every intermediate
// list goes through `cache` or `along`, so after the first render a request is one look-up.
#include <QHash>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "analysis/model/AnalysisState.h"
#include "math/ChannelCatalog.h"

namespace zavora {

namespace {

// Catalog id -> position in the catalog, counting from 1.
const QHash<QString, int>& order() {
    // Built once, on first use. Positions start at 1 so that rank 0 stays free for the basic
    // channels in the sort of `channels`.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        int position = 0;
        for (const CatalogChannel& c : ChannelCatalog::all()) t.insert(c.id(), ++position);
        return t;
    }();
    return table;
}

// Shortest round-trip text of a number: equal numbers give equal text, different ones differ.
QString numberText(double v) {
    // The shortest form of a double needs at most 24 characters, so the buffer cannot overflow and
    // the error code is not checked.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

ValueColumn column(const std::vector<double>& values) {
    return ValueColumn(values.begin(), values.end());
}

}  // namespace

const QSet<QString>& AnalysisState::comparisons() {
    static const QSet<QString> ids = [] {
        QSet<QString> s;
        for (const CatalogChannel& c : ChannelCatalog::all()) {
            if (c.comparesLaps) s.insert(c.id());
        }
        return s;
    }();
    return ids;
}

// Works on a copy: old results are stripped first, then computed again from what is left, so
// calling it twice does not pile up duplicate channels.
XRKSession AnalysisState::withMath(const XRKSession& session, const QList<MathChannel>& math) {
    XRKSession out = session;
    std::erase_if(out.channels, [](const TelemetryChannel& c) {
        if (c.id.startsWith(QLatin1String("math:"))) return true;
        // The id must match as well as the name. A channel that merely shares its name with a
        // formula entry, under another id, stays.
        const auto entry = ChannelCatalog::channelNamed(c.name);
        return entry && (entry->formula || entry->unavailable) && entry->id() == c.id;
    });
    // Collected in a separate list because `out` is the input of the computation; appending
    // happens only once it is done.
    std::vector<TelemetryChannel> computed = ChannelCatalog::channels(out, math);
    for (TelemetryChannel& c : computed) out.channels.push_back(std::move(c));
    return out;
}

QList<AnalysisState::Channel> AnalysisState::channels(const std::vector<XRKSession>& sessions,
                                                      bool every, const QList<MathChannel>& math) {
    std::vector<const XRKSession*> pointers;
    for (const XRKSession& s : sessions) pointers.push_back(&s);
    return channels(pointers, every, math);
}

QList<AnalysisState::Channel> AnalysisState::channels(
    const std::vector<const XRKSession*>& sessions, bool every, const QList<MathChannel>& math) {
    // Starting from the comparison ids keeps a session channel with such an id from being listed a
    // second time.
    QSet<QString> seen = comparisons();
    QList<Channel> list;
    for (const CatalogChannel& c : ChannelCatalog::all()) {
        if (c.comparesLaps) list.append({c.id(), c.name(), c.unit()});
    }
    for (const XRKSession* s : sessions) {
        // For an id found in several sessions the first one wins and supplies the unit; the
        // catalog's name goes before the session's.
        for (const TelemetryChannel& c : s->channels) {
            if (seen.contains(c.id)) continue;
            seen.insert(c.id);
            const auto entry = ChannelCatalog::channel(c.id);
            list.append({c.id, entry ? entry->name() : c.name, c.unit});
        }
    }
    if (every) {
        for (const MathChannel& m : math) {
            const QString id = ChannelCatalog::id(m);
            if (seen.contains(id)) continue;
            seen.insert(id);
            list.append({id, m.name, m.unit});
        }
        for (const CatalogChannel& c : ChannelCatalog::all()) {
            if (seen.contains(c.id())) continue;
            seen.insert(c.id());
            list.append({c.id(), c.name(), c.unit()});
        }
    }
    // Sort keys are (rank, index in `list`). Basic channels outside the catalog get 0, catalog
    // channels their position, the rest INT_MAX. The index breaks ties, so equal ranks keep their
    // order without a stable sort. For example (3, 0), (INT_MAX, 2), (0, 5) comes out as entries
    // 5, 0, 2.
    std::vector<std::pair<int, qsizetype>> keys;
    keys.reserve(static_cast<std::size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Channel& c = list.at(i);
        int rank = INT_MAX;
        const auto position = order().constFind(c.id);
        if (position != order().cend())
            rank = *position;
        else if (ChannelCatalog::isBasic(c.id, c.name, c.unit))
            rank = 0;
        keys.emplace_back(rank, i);
    }
    std::sort(keys.begin(), keys.end());
    QList<Channel> sorted;
    sorted.reserve(list.size());
    for (const auto& k : keys) sorted.append(list.at(k.second));
    return sorted;
}

QList<AnalysisState::Channel> AnalysisState::channels() const {
    const QSet<QString> hidden = m_database ? m_database->hiddenChannels() : QSet<QString>();
    std::vector<const XRKSession*> recorded;
    for (const AnalysisLoaded& l : m_sessions) recorded.push_back(&l.data.session);
    QList<Channel> list = channels(recorded, false, {});
    // Hiding is applied last, so it covers the comparison channels too.
    list.removeIf([&](const Channel& c) { return hidden.contains(c.id); });
    return list;
}

// Empty for a session opened without a library row, which is why such laps can have no notes.
std::optional<QString> AnalysisState::sessionID(const LapKey& key) const {
    if (!validSession(key.s)) return std::nullopt;
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(key.s)];
    if (!l.entry) return std::nullopt;
    return l.entry->id();
}

void AnalysisState::refreshMath() {
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    AnalysisSessions next;
    next.reserve(m_sessions.size());
    for (const AnalysisLoaded& l : m_sessions) {
        AnalysisLoaded n;
        n.entry = l.entry;
        // The generation is kept because this is still the same open. The aligner key therefore
        // does not change with the math channels, and the cached results must be dropped by hand
        // below.
        n.generation = l.generation;
        n.data = AnalysisData(withMath(l.data.session, math), l.data.origin, l.data.excluded);
        next.push_back(std::move(n));
    }
    setSessions(std::move(next));
    clearCuts();
    m_primary.clear();  // re-cut sessions carry the old derived channels
    m_secondary.reset();
    clearCache();
    m_timesCache.clear();
}

const TelemetryChannel* AnalysisState::channel(const QString& id, const LapKey& key) const {
    if (!validSession(key.s)) return nullptr;
    // A session cut again on the aligner's line goes first, since its derived channels were
    // computed with the moved lap boundaries. The pointer is good only while that session stays
    // stored.
    const auto cut = m_cutSessions.find(key.s);
    if (cut != m_cutSessions.end()) return cut->second->channel(id);
    return m_sessions[static_cast<std::size_t>(key.s)].data.session.channel(id);
}

ValueColumn AnalysisState::values(const QString& id, const LapKey& key) {
    // Must run before the look-up: when the sessions or the chosen map changed, it clears the
    // caches, and an old column would otherwise be returned.
    aligner();
    // The key names the channel and the lap but not the reference, so cached comparisons hold only
    // until the reference changes.
    const QString cacheKey = id + u'#' + key.text();
    const auto cached = m_cache.constFind(cacheKey);
    if (cached != m_cache.cend()) return *cached;
    // Tested only for null. The branches ask for the trace again rather than hold this pointer
    // across nested requests. This return stores nothing, so a later call tries again.
    const LapTrace* trace = traceRef(key);
    if (!trace) return {};

    ValueColumn result;
    if (id == QLatin1String("sectorDelta")) {
        const ValueColumn delta = values(QStringLiteral("delta"), key);
        // Segments are laid along the reference lap, so the samples must be placed by reference
        // distance, not by the lap's own.
        const std::vector<double> along = distances(*traceRef(key));
        std::vector<ChannelCatalog::Sector> sectors;
        for (const Segment& s : m_segments) sectors.push_back(s.pieces());
        result = ChannelCatalog::sectorDelta(delta, along, sectors);
    } else if (id == QLatin1String("delta")) {
        const LapTrace* ref = m_reference ? traceRef(*m_reference) : nullptr;
        if (ref) {
            const LapTrace* lap = traceRef(key);
            const LapAligner* al = aligner();
            result = column(al ? al->delta(*lap, *ref) : lap->delta(*ref));
        }
    } else if (id == QLatin1String("speedDiff")) {
        const LapTrace* ref = m_reference ? traceRef(*m_reference) : nullptr;
        if (!ref) return {};
        const LapKey refKey = *m_reference;
        const ValueColumn mine = values(QStringLiteral("gpsSpeed"), key);
        const std::vector<double> along = distances(*traceRef(key));
        const ValueColumn theirs = values(QStringLiteral("gpsSpeed"), refKey);
        // Both speeds are compared on the reference's scale: this lap at its matched distances,
        // the reference at its own.
        result = ChannelCatalog::difference(mine, along, theirs, traceRef(refKey)->distance);
    } else if (const TelemetryChannel* c = channel(id, key)) {
        result = traceRef(key)->values(*c);
    }
    // An empty column is stored too, for instance for an id the session does not have.
    m_cache.insert(cacheKey, result);
    return result;
}

std::vector<double> AnalysisState::distances(const LapTrace& trace) {
    const LapTrace* ref = m_reference ? traceRef(*m_reference) : nullptr;
    // The reference lap, or an equal trace, already lies on its own axis and needs no matching.
    if (!ref || ref == &trace || *ref == trace) return trace.distance;
    // A trace carries no LapKey, so the key is made from its contents. Lap 3 starting at 182.5
    // with first x 0.25, against a reference starting at 91 with first x 0, gives
    // "3|182.5|0.25|91|0".
    const QString key = QString::number(trace.lap.number) + u'|' + numberText(trace.lap.start) +
                        u'|' + numberText(trace.x.empty() ? 0.0 : trace.x.front()) + u'|' +
                        numberText(ref->lap.start) + u'|' +
                        numberText(ref->x.empty() ? 0.0 : ref->x.front());
    const auto cached = m_along.constFind(key);
    if (cached != m_along.cend()) return *cached;
    const LapAligner* al = aligner();
    std::vector<double> result =
        al ? al->referenceDistances(trace, *ref) : trace.referenceDistances(*ref);
    m_along.insert(key, result);
    return result;
}

std::optional<std::pair<double, double>> AnalysisState::middle(const Segment& segment) {
    if (!m_reference) return std::nullopt;
    const LapTrace* ref = traceRef(*m_reference);
    if (!ref || ref->x.empty()) return std::nullopt;
    // A segment whose end lies before its start runs across the start line. With length 4000, from
    // 3700 and to 500, the span is 800 and the middle 4100, which wraps to 100.
    const double span = segment.to >= segment.from ? segment.to - segment.from
                                                   : segment.length - segment.from + segment.to;
    const double mid = std::fmod(segment.from + span * 0.5, std::max(segment.length, 1.0));
    // A NaN would pass through the clamp, and converting it to an index is undefined.
    if (!std::isfinite(mid)) return std::nullopt;
    const double last = static_cast<double>(ref->x.size() - 1);
    // The distance serves directly as an index, one trace point per unit; a middle beyond the
    // trace takes its last point.
    const auto index = static_cast<std::size_t>(std::clamp(std::trunc(mid), 0.0, last));
    if (index >= ref->y.size()) return std::nullopt;
    return std::make_pair(ref->x[index], ref->y[index]);
}

}  // namespace zavora
