// AnalysisState: the user's direct choices on the analysis screen (showing and hiding laps with
// the reference kept valid, lap colours with their delayed save, laps left out of the splits,
// zooming to a stretch or to a sector) and the conversions between session time and the chart
// axis on one lap.
//
// A picked colour shows at once and reaches the library 400 ms (on the injected clock) after the
// last pick for that lap; clearing a colour is written at once. A save is written only while the
// library is still there and takes edits; `flushPendingSaves` and `cancelPendingSaves` let the
// owner settle them before it closes the library.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "support/Clock.h"

namespace zavora {

namespace {

// Rank of a reference successor: a timed lap above another lap above a key with no lap.
struct Standing {
    int kind = 0;  // 2 timed, 1 out or in, 0 not found
    double duration = 0;
};

bool ranksHigher(const Standing& a, const Standing& b) {
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.kind == 0) return false;
    return a.duration < b.duration;
}

}  // namespace

void AnalysisState::toggle(LapKey key) {
    if (!m_selected.contains(key)) {
        LapKeys selection = m_selected;
        selection.append(key);
        setSelected(selection);
        assignColor(key);
        return;
    }
    // The lap leaves the selection and gives its colour back.
    const auto drop = [this, key] {
        LapKeys selection = m_selected;
        selection.removeOne(key);
        setSelected(selection);
        ColorIndices indices = m_colorIndex;
        indices.remove(key);
        setColorIndex(indices);
    };
    if (!m_reference || key != *m_reference) {
        drop();
        return;
    }
    std::vector<LapKey> candidates;
    for (const LapKey& k : m_selected) {
        if (k != key) candidates.push_back(k);
    }
    if (candidates.empty() && validSession(key.s)) {
        for (const XRKLap& l : m_sessions[static_cast<std::size_t>(key.s)].data.laps()) {
            if (l.number != key.n) candidates.push_back({key.s, l.number});
        }
    }
    if (candidates.empty()) return;
    const auto standing = [this](const LapKey& k) {
        if (!validSession(k.s)) return Standing{};
        for (const XRKLap& l : m_sessions[static_cast<std::size_t>(k.s)].data.laps()) {
            if (l.number == k.n)
                return Standing{l.kind == XRKLap::Kind::timed ? 2 : 1, l.duration()};
        }
        return Standing{};
    };
    LapKey best = candidates.front();
    Standing bestStanding = standing(best);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Standing s = standing(candidates[i]);
        if (ranksHigher(s, bestStanding)) {
            best = candidates[i];
            bestStanding = s;
        }
    }
    drop();
    if (!m_selected.contains(best)) {
        LapKeys withBest = m_selected;
        withBest.append(best);
        setSelected(withBest);
        assignColor(best);
    }
    setReference(best);
}

QString AnalysisState::colorHex(const LapKey& key) const {
    if (const auto custom = customColor(key)) return *custom;
    return LapColors::at(m_colorIndex.value(key, 0));
}

void AnalysisState::setColor(LapKey key, std::optional<QString> hex) {
    if (!validSession(key.s)) return;
    if (hex && !LapColors::components(*hex)) return;  // not a colour text
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(key.s)];
    SessionDatabase* db = m_database;
    // A library that takes no edits refuses the colour: it is neither shown nor kept.
    if (l.entry && db && !libraryWritable(db)) return;
    LiveColors live = m_liveColors;
    if (hex)
        live.insert(key, *hex);
    else
        live.remove(key);
    setLiveColors(live);
    if (!l.entry || !db) return;

    const QString session = l.entry->id();
    const QString saveKey = session + u'#' + QString::number(key.n);
    m_colorSaves.erase(saveKey);  // cancels a pending save of this lap
    if (!hex) {
        db->setLapColor(session, key.n, std::nullopt);
        return;
    }
    PendingColor pending;
    pending.database = db;
    pending.session = session;
    pending.lap = key.n;
    pending.color = *hex;
    pending.timer = m_clock->schedule(std::chrono::milliseconds(colorSaveDelayMs),
                                      [this, saveKey] { writeColor(saveKey); });
    m_colorSaves.insert_or_assign(saveKey, std::move(pending));
}

void AnalysisState::writeColor(const QString& saveKey) {
    const auto it = m_colorSaves.find(saveKey);
    if (it == m_colorSaves.end()) return;
    const QPointer<SessionDatabase> db = it->second.database;
    const QString session = it->second.session;
    const std::int64_t lap = it->second.lap;
    const QString color = it->second.color;
    m_colorSaves.erase(it);  // also drops the timer that is calling us, which is safe
    if (!db) return;         // the library was closed: nothing to write into
    if (!libraryWritable(db)) return;
    db->setLapColor(session, lap, color);
}

void AnalysisState::flushPendingSaves() {
    while (!m_colorSaves.empty()) writeColor(m_colorSaves.begin()->first);
}

void AnalysisState::cancelPendingSaves() { m_colorSaves.clear(); }

QStringList AnalysisState::pendingSaveKeys() const {
    QStringList keys;
    for (const auto& [key, pending] : m_colorSaves) keys.append(key);
    return keys;
}

void AnalysisState::toggleIgnored(LapKey key) {
    LapKeySet keys = m_ignored;
    if (!keys.remove(key)) keys.insert(key);
    setIgnored(keys);
}

AxisRange AnalysisState::fullRange(bool time) {
    double value = 1;
    if (time) {
        const auto shown = shownLaps();
        if (!shown.empty()) {
            value = 0;
            for (const auto& [key, trace] : shown)
                value = std::max(value, trace->time.empty() ? 0.0 : trace->time.back());
        }
    } else if (m_reference) {
        if (const LapTrace* ref = traceRef(*m_reference)) value = ref->length();
    }
    return {0, std::max(1.0, value)};
}

OptionalAxisRange AnalysisState::clampedRange(double a, double b, double upper) {
    const double width = std::abs(b - a);
    if (!(width < 0.999 * upper)) return std::nullopt;
    double lower = std::min(a, b);
    if (lower > upper - width) lower = upper - width;
    if (!(lower >= 0)) lower = 0;
    return AxisRange{lower, lower + width};
}

void AnalysisState::setRange(double a, double b, bool time) {
    setRange(clampedRange(a, b, fullRange(time).upper));
}

AxisRange AnalysisState::sectorStretch(const Segment& seg) {
    if (!seg.wraps()) return {seg.from, seg.to};
    if (seg.to > seg.length - seg.from) return {0, seg.to};
    return {seg.from, seg.length};
}

void AnalysisState::zoom(int sector, LapKey lap, bool time) {
    if (sector < 0 || sector >= m_segments.size()) return;
    const AxisRange stretch = sectorStretch(m_segments.at(sector));
    double lower = stretch.lower;
    double upper = stretch.upper;
    if (m_selected.contains(lap)) {
        if (m_focus && m_focus->index == sector && m_focus->zoom) {
            setRange(OptionalAxisRange());
            return;
        }
    } else {
        toggle(lap);
    }
    if (time && m_reference) {
        if (const LapTrace* ref = traceRef(*m_reference)) {
            lower = ref->timeAtDistance(lower);
            upper = ref->timeAtDistance(upper);
        }
    }
    setRange(lower, upper, time);
    setFocus(SectorFocus{sector, true});
}

std::optional<double> AnalysisState::cursor(const LapKey& key, double sessionTime, bool time) {
    const LapTrace* trace = traceRef(key);
    if (!trace || trace->time.size() < 2) return std::nullopt;
    const double t = sessionTime - trace->lap.start;
    if (time) return t;
    const std::vector<double> lapTimes = trace->time;
    const std::vector<double> axis = distances(*traceRef(key));
    return interpolate(t, lapTimes, axis);
}

std::optional<double> AnalysisState::sessionTime(const LapKey& key, double x, bool time) {
    const LapTrace* trace = traceRef(key);
    if (!trace || trace->time.size() < 2) return std::nullopt;
    const double start = trace->lap.start;
    if (time) {
        const double at = std::isnan(x) ? 0.0 : std::max(x, 0.0);
        return start + std::min(trace->time.back(), at);
    }
    const std::vector<double> lapTimes = trace->time;
    const std::vector<double> axis = distances(*traceRef(key));
    return start + interpolate(x, axis, lapTimes);
}

double AnalysisState::interpolate(double x, const std::vector<double>& xs,
                                  const std::vector<double>& ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2 || !(x > xs[0])) return ys.empty() ? 0.0 : ys[0];
    const auto lower = std::lower_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t i = std::min(static_cast<std::size_t>(lower - xs.begin()), n - 1);
    const double c = xs[i - 1];
    const double e = xs[i];
    if (e - c > 0 && x <= e) return ys[i - 1] + (x - c) * (ys[i] - ys[i - 1]) / (e - c);
    return ys[i];
}

}  // namespace zavora
