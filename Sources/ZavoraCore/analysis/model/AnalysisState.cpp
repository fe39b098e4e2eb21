// AnalysisState: construction, the observed fields and their setters, the library link and the
// texts and traces every card reads. See AnalysisState.h.
#include "analysis/model/AnalysisState.h"

#include <QFileInfo>

#include "library/StartTimes.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora {

const QString AnalysisState::readOnlyText =
    QStringLiteral("Esta biblioteca é somente leitura: a alteração não foi gravada.");

AnalysisState::AnalysisState(QObject* parent)
    : AnalysisState(Settings::standard(), Clock::system(), AnalysisLayout::Storage::persistent,
                    parent) {}

// The clock is kept as a plain pointer and schedules the colour saves, so it must outlive the
// model. The layout is a QObject child and is deleted with it. The reader starts as the static
// `read` until `setReader` replaces it.
AnalysisState::AnalysisState(Settings& settings, Clock& clock,
                             AnalysisLayout::Storage layoutStorage, QObject* parent)
    : QObject(parent),
      m_settings(&settings),
      m_clock(&clock),
      m_layout(new AnalysisLayout(settings, layoutStorage, this)),
      m_reader(&AnalysisState::read) {}

// The flush runs in the body, while the pending saves and the fields that `writeColor` uses still
// exist; the members are destroyed only afterwards.
AnalysisState::~AnalysisState() { flushPendingSaves(); }

// ---- The library ----------------------------------------------------------------------------

void AnalysisState::setDatabase(SessionDatabase* database) {
    // Setting the same library again leaves running save delays alone. A library already destroyed
    // reads as null here, so passing null then also returns early; its pending saves are dropped
    // when they come due, their own pointers being null too.
    if (database == m_database) return;
    flushPendingSaves();
    m_database = database;
}

// A null library gives false without a signal. A refusal is signalled per call, so flushing three
// pending colours on a read-only library emits `editRefused` three times.
bool AnalysisState::libraryWritable(SessionDatabase* database) {
    if (!database) return false;
    if (database->writable()) return true;
    emit editRefused(readOnlyText);
    return false;
}

// ---- Setters --------------------------------------------------------------------------------

void AnalysisState::setSessions(AnalysisSessions sessions) {
    // Only the records are replaced: caches, cuts and selection stay as they were, and pointers
    // from `traceRef` into the old records dangle from here on.
    m_sessions = std::move(sessions);
    emit sessionsChanged();
}

void AnalysisState::setLoading(bool loading) {
    if (loading == m_loading) return;
    // Stored before the signal, here and in the setters below, so that a slot reads the new value
    // and one that sets the same value again stops at the comparison.
    m_loading = loading;
    emit loadingChanged();
}

void AnalysisState::setError(const OptionalText& error) {
    if (error == m_error) return;
    m_error = error;
    emit errorChanged();
}

void AnalysisState::setSelected(const LapKeys& keys) {
    // The comparison counts order, so the same laps rearranged do notify. Duplicates are not
    // filtered and the reference is not checked; `toggle` sees to both before it calls this.
    if (keys == m_selected) return;
    m_selected = keys;
    emit selectedChanged();
}

void AnalysisState::setReferenceKey(const OptionalLapKey& key) {
    if (key == m_reference) return;
    m_reference = key;
    emit referenceChanged();
}

void AnalysisState::setChosenMap(const OptionalTrackMap& map) {
    if (map == m_chosenMap) return;
    m_chosenMap = map;
    emit chosenMapChanged();
}

void AnalysisState::setAutoMap(const OptionalTrackMap& map) {
    if (map == m_autoMap) return;
    m_autoMap = map;
    emit autoMapChanged();
}

void AnalysisState::setMapMismatch(bool mismatch) {
    if (mismatch == m_mapMismatch) return;
    m_mapMismatch = mismatch;
    emit mapMismatchChanged();
}

void AnalysisState::setSegments(const AnalysisSegments& segments) {
    if (segments == m_segments) return;
    m_segments = segments;
    emit segmentsChanged();
}

void AnalysisState::setIgnored(const LapKeySet& keys) {
    if (keys == m_ignored) return;
    m_ignored = keys;
    emit ignoredChanged();
}

void AnalysisState::setFocus(const OptionalSectorFocus& focus) {
    if (focus == m_focus) return;
    m_focus = focus;
    emit focusChanged();
}

void AnalysisState::setCursor(const OptionalDouble& cursor) {
    // NaN never equals itself, so a NaN cursor notifies on every assignment.
    if (cursor == m_cursor) return;
    m_cursor = cursor;
    emit cursorChanged();
}

void AnalysisState::setPlayingCard(const OptionalUuid& id) {
    if (id == m_playingCard) return;
    m_playingCard = id;
    emit playingCardChanged();
}

void AnalysisState::setSpaceCard(const OptionalUuid& id) {
    if (id == m_spaceCard) return;
    m_spaceCard = id;
    emit spaceCardChanged();
}

void AnalysisState::setRange(const OptionalAxisRange& range) {
    if (range != m_range) {
        m_range = range;
        emit rangeChanged();
    }
    // Outside the change test on purpose: with no range before and after, a zoomed focus is still
    // cleared. Hence `zoom` sets the range first and the focus second; a sector covering 99.9 % of
    // the lap gives no range, and the reverse order would wipe the focus just set.
    if (!m_range && m_focus && m_focus->zoom) setFocus(std::nullopt);
}

void AnalysisState::setZoomArmed(bool armed) {
    if (armed == m_zoomArmed) return;
    m_zoomArmed = armed;
    emit zoomArmedChanged();
}

void AnalysisState::setZoomSelection(const OptionalAxisRange& range) {
    if (range == m_zoomSelection) return;
    m_zoomSelection = range;
    emit zoomSelectionChanged();
}

void AnalysisState::setColorIndex(const ColorIndices& indices) {
    if (indices == m_colorIndex) return;
    m_colorIndex = indices;
    emit colorIndexChanged();
}

void AnalysisState::setLiveColors(const LiveColors& colors) {
    if (colors == m_liveColors) return;
    m_liveColors = colors;
    emit liveColorsChanged();
}

void AnalysisState::setCache(const QHash<QString, ValueColumn>& cache) {
    m_cache = cache;
    // Both hold values derived alongside the columns and must not outlive them. A map with entries
    // leaves them in place, and `m_timesCache` and the cuts are untouched either way.
    if (m_cache.isEmpty()) {
        m_along.clear();
        m_checks.clear();
    }
}

void AnalysisState::clearCache() { setCache({}); }

// Frees traces that `traceRef` may have handed out, so no such pointer may be used after this
// call.
void AnalysisState::clearCuts() {
    m_cutLaps.clear();
    m_cutSessions.clear();
}

AnalysisLoaded AnalysisState::loaded(AnalysisData data, std::optional<DatabaseEntry> entry) {
    AnalysisLoaded l;
    l.entry = std::move(entry);
    l.data = std::move(data);
    // Incremented before use, so the first session gets 1 and none built here matches the initial
    // 0 of `m_primaryGeneration`.
    l.generation = ++m_nextGeneration;
    return l;
}

// ---- Traces and texts ------------------------------------------------------------------------

const LapTrace* AnalysisState::traceRef(const LapKey& key) {
    if (!validSession(key.s)) return nullptr;
    const auto& traces = m_sessions[static_cast<std::size_t>(key.s)].data.traces;
    // A lap without a recorded trace ends here, before `laps` is asked for a re-cut.
    if (traces.find(key.n) == traces.end()) return nullptr;
    if (const auto* cut = laps(key.s)) {
        const auto c = cut->find(key.n);
        if (c != cut->end()) return &c->second;
    }
    // Reached when the session has no re-cut or the re-cut lacks this lap.
    return &traces.at(key.n);
}

std::optional<LapTrace> AnalysisState::trace(const LapKey& key) {
    if (const LapTrace* t = traceRef(key)) return *t;
    return std::nullopt;
}

std::vector<std::pair<LapKey, const LapTrace*>> AnalysisState::shownLaps() {
    // Every trace is looked up first, so that a rebuild of the aligner started by one look-up
    // cannot leave an earlier pointer dangling.
    for (const LapKey& k : m_selected) traceRef(k);
    // Keeps the selection's order but skips laps without a trace, so it can be shorter than
    // `m_selected` and must be matched by key, not by position.
    std::vector<std::pair<LapKey, const LapTrace*>> out;
    for (const LapKey& k : m_selected) {
        if (const LapTrace* t = traceRef(k)) out.emplace_back(k, t);
    }
    return out;
}

QString AnalysisState::trackName() const {
    if (m_sessions.empty()) return {};
    const AnalysisLoaded& first = m_sessions.front();
    if (first.entry) {
        const QString t = first.entry->value(DatabaseField::track);
        if (!t.isEmpty()) return t;
    }
    return first.data.session.track;
}

QString AnalysisState::label(const LapKey& key) const {
    QString text = QStringLiteral("V") + QString::number(key.n);
    // Lap 7 reads "V7" with one session open and, for example, "V7 · 14:32" with two.
    if (m_sessions.size() >= 2) text += QStringLiteral(" · ") + timeApart(key.s);
    return text;
}

QString AnalysisState::timeApart(int s) const {
    if (!validSession(s)) return {};
    QStringList times;
    // One text per session, even an empty one, so that position `s` in the result is still session
    // `s`.
    for (const AnalysisLoaded& l : m_sessions)
        times.append(l.entry ? l.entry->session.time : l.data.session.time);
    return StartTimes::apart(times).value(s);
}

QString AnalysisState::time(int s) const {
    if (!validSession(s)) return {};
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(s)];
    const QString t = l.entry ? l.entry->session.time : l.data.session.time;
    // "14:32:10" gives "14:32"; a shorter text comes back whole.
    return t.left(5);
}

QString AnalysisState::date(int s) const {
    if (!validSession(s)) return {};
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(s)];
    // An entry's date wins even when empty, unlike the driver and track below, which fall back to
    // the file's own text.
    return l.entry ? l.entry->session.date : l.data.session.date;
}

QString AnalysisState::driver(int s) const {
    if (!validSession(s)) return {};
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(s)];
    QString d = l.entry ? l.entry->value(DatabaseField::driver) : QString();
    if (d.isEmpty()) d = l.data.session.driver;
    if (d.isEmpty()) d = QStringLiteral("Sem piloto");
    return d;
}

QString AnalysisState::track(int s) const {
    if (!validSession(s)) return {};
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(s)];
    // Library tag first, then the file's text; with both empty the result stays empty, as there is
    // no placeholder like the driver's.
    QString t = l.entry ? l.entry->value(DatabaseField::track) : QString();
    if (t.isEmpty()) t = l.data.session.track;
    return t;
}

}  // namespace zavora
