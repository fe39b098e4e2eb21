// AnalysisState: which track map is active (a stored map that fits the open session, else the
// automatic map built from the reference lap), its sectors laid along the reference lap, sector
// renaming and keeping the automatic map, and the split rows of every open session. Maps reach
// the library only through `renameSector` and `saveAutoMap`, and only when it takes edits.
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"

namespace zavora {

namespace {

const QString kAutomaticName = QStringLiteral("Automático");
const QString kSavedName = QStringLiteral("Curvas");
const QString kNoTrack = QStringLiteral("Sem pista");

// A stored map whose line is the automatic map's is this session's own line, stored from it (by
// keeping the automatic map or renaming one of its sectors): it fits the session by construction,
// whatever the aligner judges of laps re-cut on it (on a session whose laps are not one turn each
// it judges none to follow), and its sectors are laid on the automatic alignment exactly as the
// automatic map's are. Without this, each rename stored one more map and showed the old name.
bool ownLine(const OptionalTrackMap& chosen, const OptionalTrackMap& automatic) {
    return chosen && automatic && !chosen->points.empty() && chosen->points == automatic->points;
}

}  // namespace

void AnalysisState::refreshMaps(bool autoSelect) {
    if (autoSelect) {
        // The walk sets the field directly and notifies once, with the map it settles on.
        const OptionalTrackMap before = m_chosenMap;
        m_chosenMap.reset();
        bool fits = false;
        for (const TrackMap& m : availableMaps()) {
            m_chosenMap = m;
            aligner();
            if (m_mapFits) {
                fits = true;
                break;
            }
        }
        if (!fits) m_chosenMap.reset();
        if (m_chosenMap != before) emit chosenMapChanged();
    }
    const LapTrace* ref = m_reference ? traceRef(*m_reference) : nullptr;
    if (ref && !m_sessions.empty()) {
        const LapAligner* al = aligner();
        ref = traceRef(*m_reference);  // the aligner request may have re-cut it
        const LapTrace line = (al && !m_mapFits) ? al->line : *ref;
        const QPointer<SessionDatabase> db = m_database;
        const QString track = trackName();
        setAutoMap(TrackMap::make(
            track, kAutomaticName, QString(), line, m_sessions.front().data,
            [db, track](const TrackCorner&, const GeoPoint& p) -> std::optional<QString> {
                if (!db) return std::nullopt;
                return db->cornerName(track, p.lat, p.lon);
            }));
    } else {
        setAutoMap(std::nullopt);
    }
    refreshSegments();
}

OptionalTrackMap AnalysisState::activeMap() const {
    if (m_mapMismatch) return m_autoMap;
    return m_chosenMap ? m_chosenMap : m_autoMap;
}

QList<TrackMap> AnalysisState::availableMaps() {
    if (!m_database || !m_reference || m_sessions.empty()) return {};
    const LapTrace* ref = traceRef(*m_reference);
    const auto& origin = m_sessions.front().data.origin;
    if (!ref || !origin) return {};
    const LapTrace refTrace = *ref;
    const QString track = trackName();
    QList<TrackMap> out;
    for (const TrackMap& m : m_database->maps()) {
        if (m.track.compare(track, Qt::CaseInsensitive) == 0 || m.matches(refTrace, *origin))
            out.append(m);
    }
    return out;
}

void AnalysisState::refreshSegments() {
    m_timesCache.clear();
    setFocus(std::nullopt);
    const LapTrace* ref = m_reference ? traceRef(*m_reference) : nullptr;
    if (!ref) {
        setMapMismatch(false);
        setSegments({});
        return;
    }
    setMapMismatch(m_chosenMap.has_value() && !m_mapFits && !ownLine(m_chosenMap, m_autoMap));
    const OptionalTrackMap map = activeMap();
    if (!map) {
        setSegments({});
        return;
    }
    const double refLength = ref->length();
    std::vector<double> starts = scaledStarts(*map, refLength);
    if (const LapAligner* al = aligner()) {
        if (const auto cuts = al->cuts(*traceRef(*m_reference), map->sectors);
            cuts && cuts->size() == starts.size())
            starts = *cuts;
    }
    setSegments(layOut(starts, *map, refLength));
}

std::vector<double> AnalysisState::scaledStarts(const TrackMap& map, double refLength) {
    const double mapLength = std::max(map.length(), 1.0);
    std::vector<double> starts;
    starts.reserve(map.sectors.size());
    for (std::size_t i = 0; i < map.sectors.size(); ++i)
        starts.push_back(i == 0 ? 0.0 : refLength * map.sectors[i - 1].end / mapLength);
    return starts;
}

AnalysisSegments AnalysisState::layOut(const std::vector<double>& starts, const TrackMap& map,
                                       double refLength) {
    const std::size_t n = std::min(starts.size(), map.sectors.size());
    AnalysisSegments segments;
    for (std::size_t i = 0; i < n; ++i) {
        const double from = starts[i];
        double to = starts[(i + 1) % n];
        if (to == from || (i + 1 == n && to < 1)) to = refLength;
        segments.append({static_cast<int>(i), map.sectors[i].name, from, to, refLength});
    }
    return segments;
}

std::vector<double> AnalysisState::scaledSplits(const std::vector<double>& raw, double time) {
    double sum = 0;
    for (double t : raw) sum += t;
    const double scale = time / std::max(sum, 0.000001);
    std::vector<double> out;
    out.reserve(raw.size());
    for (double t : raw) out.push_back(t * scale);
    return out;
}

void AnalysisState::renameSector(int index, const QString& name) {
    OptionalTrackMap map = activeMap();
    if (!map || index < 0 || static_cast<std::size_t>(index) >= map->sectors.size()) return;
    SessionDatabase* db = m_database;
    if (!db || !libraryWritable(db)) return;
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) trimmed = QStringLiteral("Setor ") + QString::number(index + 1);
    map->sectors[static_cast<std::size_t>(index)].name = trimmed;
    if (!m_chosenMap || m_mapMismatch) {
        map->id = QUuid::createUuid();
        map->name = kSavedName;
        const QString track = trackName();
        map->track = track.isEmpty() ? kNoTrack : track;
        map->source = sessionSource();
    }
    setChosenMap(db->saveMap(*map));
    refreshSegments();
}

QString AnalysisState::sessionSource() const {
    if (!m_reference || !validSession(m_reference->s)) return {};
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(m_reference->s)];
    const QString file = l.entry ? l.entry->session.fileName : l.data.session.track;
    return file + QStringLiteral(" · ") + date(m_reference->s) + QStringLiteral(" · volta ") +
           QString::number(m_reference->n);
}

void AnalysisState::saveAutoMap() {
    SessionDatabase* db = m_database;
    if (!m_autoMap || !db) return;
    if (!libraryWritable(db)) return;
    TrackMap map = *m_autoMap;
    map.id = QUuid::createUuid();
    map.name = kSavedName;
    const QString track = trackName();
    map.track = track.isEmpty() ? kNoTrack : track;
    map.source = sessionSource();
    setChosenMap(db->saveMap(map));
    refreshSegments();
}

std::optional<std::vector<double>> AnalysisState::sectorTimes(const LapKey& key) {
    const LapAligner* al = aligner();
    const auto cached = m_timesCache.find(key);
    if (cached != m_timesCache.end()) return cached->second;
    const OptionalTrackMap map = activeMap();
    const LapTrace* trace = traceRef(key);
    if (!al || !map || !trace) return std::nullopt;
    auto times = al->sectorTimes(*trace, map->sectors);
    m_timesCache[key] = times;
    return times;
}

std::vector<std::vector<SplitReport::Lap>> AnalysisState::splits() {
    std::vector<std::vector<SplitReport::Lap>> out;
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        std::vector<SplitReport::Lap> rows;
        const std::vector<XRKLap> laps = m_sessions[i].data.laps();
        for (const XRKLap& l : laps) {
            if (l.kind != XRKLap::Kind::timed) continue;
            const LapKey key{static_cast<int>(i), l.number};
            SplitReport::Lap row;
            row.number = l.number;
            row.time = l.duration();
            if (const auto raw = sectorTimes(key)) row.splits = scaledSplits(*raw, row.time);
            row.ignored = m_ignored.contains(key);
            rows.push_back(std::move(row));
        }
        out.push_back(std::move(rows));
    }
    return out;
}

}  // namespace zavora
