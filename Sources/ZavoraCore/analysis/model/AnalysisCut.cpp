// AnalysisState: the cached aligner of the open analysis, the laps of each session cut again on
// its line, the sessions whose lap boundaries moved, and the delta check of a lap against the
// reference lap.
//
// The aligner is rebuilt only when its key changes. The key names each open session by its
// library entry's id (or its recorded track for a session without a row) and by the generation
// of that open, never by the file name alone: two sessions of equal file names from two loggers,
// or the same file opened twice, never share an aligner or each other's re-cut laps.
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"
#include "library/LibraryJson.h"

namespace zavora {

namespace {

// Boundaries that moved by no more than this are the same boundaries.
constexpr double kBoundaryTolerance = 0.05;

QString excludedText(const std::set<std::int64_t>& excluded) {
    QStringList parts;
    for (const std::int64_t n : excluded) parts.append(QString::number(n));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

QString AnalysisState::alignerKeyNow() const {
    QStringList pieces;
    for (const AnalysisLoaded& l : m_sessions) {
        const QString identity =
            l.entry ? l.entry->id() : QStringLiteral("pista:") + l.data.session.track;
        pieces.append(identity + u'@' + QString::number(l.generation) + u'|' +
                      QString::number(l.data.session.gps.size()) + u'|' +
                      excludedText(l.data.excluded));
    }
    QString key = pieces.join(u'#') + u'|';
    if (m_chosenMap)
        key +=
            libjson::uuidText(m_chosenMap->id) + u'|' + QString::number(m_chosenMap->points.size());
    else
        key += QStringLiteral("auto");
    return key;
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
    const AnalysisData& data = m_sessions.front().data;
    if (m_chosenMap) {
        if (auto onMap = LapAligner::make(data, &*m_chosenMap)) {
            if (const auto best = data.bestLap()) {
                const Shift shift = onMap->shift(data);
                std::map<std::int64_t, LapTrace> cut = onMap->laps(data, shift);
                const auto it = cut.find(best->number);
                if (it != cut.end() && onMap->follows(it->second)) {
                    m_alignerValue = std::move(onMap);
                    m_mapFits = true;
                    m_cutLaps[0] = cut;
                    keepCut(0, cut);
                }
            }
        }
    }
    if (!m_mapFits) m_alignerValue = LapAligner::make(data, nullptr);
    return m_alignerValue ? &*m_alignerValue : nullptr;
}

const std::map<std::int64_t, LapTrace>* AnalysisState::laps(int s) {
    const LapAligner* al = aligner();
    if (!al || !validSession(s)) return nullptr;
    const auto found = m_cutLaps.find(s);
    if (found != m_cutLaps.end()) return &found->second;
    const AnalysisData& data = m_sessions[static_cast<std::size_t>(s)].data;
    const Shift shift = (s == 0 && !m_mapFits) ? Shift{0, 0} : al->shift(data);
    std::map<std::int64_t, LapTrace> cut = al->laps(data, shift);
    auto& stored = m_cutLaps[s];
    stored = std::move(cut);
    keepCut(s, stored);
    return &m_cutLaps[s];
}

void AnalysisState::keepCut(int s, const std::map<std::int64_t, LapTrace>& laps) {
    if (!validSession(s)) return;
    const XRKSession& recorded = m_sessions[static_cast<std::size_t>(s)].data.session;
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
    if (!changed) return;
    XRKSession copy = recorded;
    copy.laps = std::move(moved);
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    m_cutSessions[s] = withMath(copy, math);
}

std::optional<DeltaCheck> AnalysisState::deltaCheck(const LapKey& key) {
    if (!m_reference || key == *m_reference) return std::nullopt;
    const LapAligner* al = aligner();
    if (!al) return std::nullopt;
    const LapKey ref = *m_reference;
    // Both traces first, then copies: a look-up never invalidates the other one's storage, but
    // the copies keep this function independent of that.
    if (!traceRef(key) || !traceRef(ref)) return std::nullopt;
    const QString cacheKey = key.text() + u'|' + ref.text();
    const auto cached = m_checks.constFind(cacheKey);
    if (cached != m_checks.cend()) return *cached;
    const LapTrace lap = *traceRef(key);
    const LapTrace refLap = *traceRef(ref);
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
