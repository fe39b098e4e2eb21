// AnalysisState: the cached aligner of the open analysis, the laps of each session cut again on
// its line, the sessions whose lap boundaries moved, and the delta check of a lap against the
// reference lap.
//
// The aligner is rebuilt only when its key changes. The key names each open session by its
// library entry's id (or its recorded track for a session without a row) and by the generation
// of that open, never by the file name alone: two sessions of equal file names from two loggers,
// or the same file opened twice, never share an aligner or each other's re-cut laps.
//
// What the alignment of the primary session costs (its own line, the re-cut of every lap, the
// derived channels of the re-cut session: about a quarter of a second for a 30-minute session) is
// kept per map for the primary session's open (`m_primary`), so comparing another session does not
// pay it again, and an open computes the alignments it will need off the GUI thread (`prepare`).
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"
#include "library/LibraryJson.h"

namespace zavora {

namespace {

// Boundaries that moved by no more than this are the same boundaries.
constexpr double kBoundaryTolerance = 0.05;

const QString kAuto = QStringLiteral("auto");

QString excludedText(const std::set<std::int64_t>& excluded) {
    QStringList parts;
    for (const std::int64_t n : excluded) parts.append(QString::number(n));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString trackOf(const AnalysisData& data, const std::optional<DatabaseEntry>& entry) {
    if (entry) {
        const QString t = entry->value(DatabaseField::track);
        if (!t.isEmpty()) return t;
    }
    return data.session.track;
}

}  // namespace

QString AnalysisState::mapPart(const std::optional<TrackMap>& map) {
    if (!map) return kAuto;
    return libjson::uuidText(map->id) + u'|' + QString::number(map->points.size());
}

QString AnalysisState::alignerKeyNow() const {
    QStringList pieces;
    for (const AnalysisLoaded& l : m_sessions) {
        const QString identity =
            l.entry ? l.entry->id() : QStringLiteral("pista:") + l.data.session.track;
        pieces.append(identity + u'@' + QString::number(l.generation) + u'|' +
                      QString::number(l.data.session.gps.size()) + u'|' +
                      excludedText(l.data.excluded));
    }
    return pieces.join(u'#') + u'|' + mapPart(m_chosenMap);
}

std::optional<XRKSession> AnalysisState::cutSession(const XRKSession& recorded,
                                                    const std::map<std::int64_t, LapTrace>& laps,
                                                    const QList<MathChannel>& math) {
    std::vector<XRKLap> moved = recorded.laps;
    for (XRKLap& l : moved) {
        const auto it = laps.find(l.number);
        if (it != laps.end()) l = it->second.lap;
    }
    bool changed = false;
    for (std::size_t i = 0; i < moved.size() && !changed; ++i) {
        changed = std::abs(moved[i].start - recorded.laps[i].start) > kBoundaryTolerance ||
                  std::abs(moved[i].end - recorded.laps[i].end) > kBoundaryTolerance;
    }
    if (!changed) return std::nullopt;
    XRKSession copy = recorded;
    copy.laps = std::move(moved);
    return withMath(copy, math);
}

PrimaryAlignment AnalysisState::align(const AnalysisData& data, const TrackMap* map,
                                      const QList<MathChannel>& math,
                                      const PrimaryAlignment* automatic) {
    if (map) {
        if (auto onMap = LapAligner::make(data, map)) {
            if (const auto best = data.bestLap()) {
                const Shift shift = onMap->shift(data);
                std::map<std::int64_t, LapTrace> cut = onMap->laps(data, shift);
                const auto it = cut.find(best->number);
                if (it != cut.end() && onMap->follows(it->second)) {
                    PrimaryAlignment p;
                    p.aligner = std::move(onMap);
                    p.mapFits = true;
                    if (auto s = cutSession(data.session, cut, math))
                        p.cutSession = std::make_shared<const XRKSession>(std::move(*s));
                    p.cut = std::move(cut);
                    return p;
                }
            }
        }
        if (automatic) return *automatic;
    }
    // The line of the primary session itself, which it lies on unshifted.
    PrimaryAlignment p;
    p.aligner = LapAligner::make(data, nullptr);
    if (p.aligner) {
        std::map<std::int64_t, LapTrace> cut = p.aligner->laps(data, Shift{0, 0});
        if (auto s = cutSession(data.session, cut, math))
            p.cutSession = std::make_shared<const XRKSession>(std::move(*s));
        p.cut = std::move(cut);
    }
    return p;
}

PrimaryAlignments AnalysisState::prepare(const AnalysisData& data,
                                         const std::optional<DatabaseEntry>& entry,
                                         const QList<TrackMap>& maps,
                                         const QList<MathChannel>& math) {
    PrimaryAlignments out;
    const PrimaryAlignment automatic = align(data, nullptr, math);
    // The reference lap `show` will pick, and its trace as the map choice will see it.
    std::optional<XRKLap> reference = data.bestLap();
    if (!reference) {
        const std::vector<XRKLap> laps = data.laps();
        if (!laps.empty()) reference = laps.front();
    }
    if (reference && data.origin) {
        const LapTrace* trace = nullptr;
        if (automatic.cut) {
            const auto it = automatic.cut->find(reference->number);
            if (it != automatic.cut->end()) trace = &it->second;
        }
        if (!trace) {
            const auto it = data.traces.find(reference->number);
            if (it != data.traces.end()) trace = &it->second;
        }
        const QString track = trackOf(data, entry);
        for (const TrackMap& m : maps) {
            if (!trace) break;
            if (m.track.compare(track, Qt::CaseInsensitive) != 0 &&
                !m.matches(*trace, *data.origin))
                continue;
            PrimaryAlignment a = align(data, &m, math, &automatic);
            const bool fits = a.mapFits;
            out.insert_or_assign(mapPart(m), std::move(a));
            if (fits) break;
        }
    }
    out.insert_or_assign(kAuto, automatic);
    return out;
}

const LapAligner* AnalysisState::aligner() {
    const QString key = alignerKeyNow();
    if (key == m_alignerKey) return m_alignerValue ? &*m_alignerValue : nullptr;
    m_alignerKey = key;
    clearCuts();
    clearCache();
    m_timesCache.clear();
    m_alignerValue.reset();
    m_mapFits = false;
    if (m_sessions.empty()) return nullptr;
    const AnalysisLoaded& first = m_sessions.front();
    if (first.generation != m_primaryGeneration) {
        m_primary.clear();
        m_primaryGeneration = first.generation;
    }
    const QString part = mapPart(m_chosenMap);
    auto it = m_primary.find(part);
    if (it == m_primary.end()) {
        const QList<MathChannel> math =
            m_database ? m_database->mathChannels() : QList<MathChannel>();
        const auto automatic = m_primary.find(kAuto);
        PrimaryAlignment made = align(first.data, m_chosenMap ? &*m_chosenMap : nullptr, math,
                                      automatic == m_primary.end() ? nullptr : &automatic->second);
        if (m_chosenMap && !made.mapFits && !m_primary.count(kAuto)) m_primary.emplace(kAuto, made);
        it = m_primary.insert_or_assign(part, std::move(made)).first;
    }
    const PrimaryAlignment& p = it->second;
    m_alignerValue = p.aligner;
    m_mapFits = p.mapFits;
    if (p.cut) m_cutLaps[0] = *p.cut;
    if (p.cutSession) m_cutSessions[0] = p.cutSession;
    if (m_secondary && m_sessions.size() >= 2 &&
        m_secondary->primaryGeneration == first.generation &&
        m_secondary->generation == m_sessions[1].generation && m_secondary->part == part) {
        m_cutLaps[1] = m_secondary->cut;
        if (m_secondary->cutSession) m_cutSessions[1] = m_secondary->cutSession;
    }
    return m_alignerValue ? &*m_alignerValue : nullptr;
}

const std::map<std::int64_t, LapTrace>* AnalysisState::laps(int s) {
    const LapAligner* al = aligner();
    if (!al || !validSession(s)) return nullptr;
    const auto found = m_cutLaps.find(s);
    if (found != m_cutLaps.end()) return &found->second;
    const AnalysisData& data = m_sessions[static_cast<std::size_t>(s)].data;
    const Shift shift = (s == 0 && !m_mapFits) ? Shift{0, 0} : al->shift(data);
    auto& stored = m_cutLaps[s];
    stored = al->laps(data, shift);
    keepCut(s, stored);
    return &stored;
}

void AnalysisState::keepCut(int s, const std::map<std::int64_t, LapTrace>& laps) {
    if (!validSession(s)) return;
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    if (auto c = cutSession(m_sessions[static_cast<std::size_t>(s)].data.session, laps, math))
        m_cutSessions[s] = std::make_shared<const XRKSession>(std::move(*c));
}

std::optional<DeltaCheck> AnalysisState::deltaCheck(const LapKey& key) {
    if (!m_reference || key == *m_reference) return std::nullopt;
    const LapAligner* al = aligner();
    if (!al) return std::nullopt;
    const LapKey ref = *m_reference;
    if (!traceRef(key) || !traceRef(ref)) return std::nullopt;
    const QString cacheKey = key.text() + u'|' + ref.text();
    const auto cached = m_checks.constFind(cacheKey);
    if (cached != m_checks.cend()) return *cached;
    const LapTrace& lap = *traceRef(key);
    const LapTrace& refLap = *traceRef(ref);
    const auto duration = [this](const LapKey& k) -> std::optional<double> {
        for (const XRKLap& l : m_sessions[static_cast<std::size_t>(k.s)].data.session.laps) {
            if (l.number == k.n) return l.duration();
        }
        return std::nullopt;
    };
    const auto a = duration(key);
    const auto b = duration(ref);
    std::optional<double> expected;
    if (a && b) expected = *a - *b;
    const DeltaCheck check = al->check(
        lap, refLap, expected, m_sessions[static_cast<std::size_t>(key.s)].data.session.gps,
        m_sessions[static_cast<std::size_t>(ref.s)].data.session.gps);
    m_checks.insert(cacheKey, check);
    return check;
}

}  // namespace zavora
