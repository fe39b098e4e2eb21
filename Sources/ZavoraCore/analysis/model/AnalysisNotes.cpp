// AnalysisState: lap notes. A note is a short text pinned to one point of one lap on the chart of
// one channel; the notes of a session are one list in that session's library tags, whatever lap
// or channel they belong to. The model reads that list (all of it, or one lap's notes in time
// order), writes single notes into it through the library, converts a note's session time into
// its time into the lap, and brings a note into view on the charts.
//
// Only laps whose session came from the library (it has a session key) have notes, and only while
// a library is attached; a library that takes no edits (an administrator's copy, a folder that is
// gone) refuses saves and removals through `editRefused`. A note's time is a session time (the
// clock of the laps' starts), never a time into its lap.
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"

namespace zavora {

QList<LapNote> AnalysisState::all(const LapKey& key) const {
    const std::optional<QString> session = sessionID(key);
    const SessionDatabase* db = m_database.data();
    if (!session || !db) return {};
    const auto it = db->tags().constFind(*session);
    if (it == db->tags().cend() || !it->annotations) return {};
    return *it->annotations;
}

QList<LapNote> AnalysisState::notes(const LapKey& key,
                                    const std::optional<QString>& channel) const {
    QList<LapNote> out;
    for (const LapNote& note : all(key)) {
        if (note.lap != key.n) continue;
        if (channel && note.channel != *channel) continue;
        out.append(note);
    }
    // A time that is not a number sorts last rather than breaking the ordering.
    const auto earlier = [](const LapNote& a, const LapNote& b) {
        if (std::isnan(a.time)) return false;
        if (std::isnan(b.time)) return true;
        return a.time < b.time;
    };
    std::stable_sort(out.begin(), out.end(), earlier);
    return out;
}

void AnalysisState::saveNote(LapKey key, LapNote note) {
    const std::optional<QString> session = sessionID(key);
    SessionDatabase* db = m_database.data();
    if (!session || !db || !std::isfinite(note.time)) return;
    if (!libraryWritable(db)) return;
    LapNote stored = note;
    stored.text = trimWhitespaceAndLines(note.text);
    db->saveNote(*session, stored);
}

void AnalysisState::removeNote(LapKey key, QUuid id) {
    const std::optional<QString> session = sessionID(key);
    SessionDatabase* db = m_database.data();
    if (!session || !db) return;
    if (!libraryWritable(db)) return;
    db->removeNote(*session, id);
}

double AnalysisState::lapTime(const LapKey& key, const LapNote& note) {
    const LapTrace* trace = traceRef(key);
    if (!trace || trace->time.empty() || !(trace->time.back() > 0)) return 0;
    const double into = note.time - trace->lap.start;
    return std::isfinite(into) ? std::max(0.0, into) : 0.0;
}

void AnalysisState::show(LapKey key, LapNote note, bool time) {
    if (!m_selected.contains(key)) toggle(key);
    setRange(OptionalAxisRange());
    std::optional<double> at = cursor(key, note.time, time);
    if (at && !std::isfinite(*at)) at.reset();
    setCursor(at);
}

}  // namespace zavora
