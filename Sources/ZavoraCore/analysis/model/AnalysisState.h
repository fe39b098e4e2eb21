// The model of the analysis screen: the open sessions (at most two: the primary one and the one
// compared with it), the shown laps, the reference lap, the lap colours, the active track map and
// its sectors, the cursor, the zoom range, the saved analysis, and the caches that keep the per-lap
// computations cheap on every render. One QObject on the GUI thread with a property and a change
// signal per observed field; setters emit only on change (`sessions` notifies on every
// assignment, its records not being comparable). The caches are plain fields, emptied in one step
// by whatever changes their inputs.
//
// Sessions are read and analysed off the GUI thread (QtConcurrent, awaited with QCoro); the result
// is applied on the GUI thread only while no newer open has started (the `loadID` ticket), in one
// turn of the event loop. The open also computes off the GUI thread what applying it would
// otherwise pay there: the primary session's alignment on its own line and on the stored maps the
// map choice will try (`prepare`), or the compared session's laps cut on the primary's line, so
// that applying an open stays a step of a few milliseconds. Everything else runs on the GUI
// thread; the core calls behind traces, alignment, maps and splits are synchronous and served
// from the caches after the first request.
//
// The library (`SessionDatabase`) is held weakly: when it goes away the model behaves as if it
// had none. Edits that reach the library (custom lap colours after a 400 ms pause on the injected
// clock, sector names, saved maps) are refused on a library that is read-only (an administrator's
// copy of another account) or whose folder is gone, and the model tells the screen so through
// `editRefused`; pending colour saves are written or dropped by `flushPendingSaves` /
// `cancelPendingSaves`, which the owner calls before it closes the library (the destructor
// flushes what is still pending).
//
// Operations that change the observed fields take the keys and values they work on by value: a
// caller's key often refers into `selected()` or into a screen's rows, which the first change
// signal replaces or rebuilds while the operation still has work to do.
//
// The root view calls `load`, `save` and `restore` and sets the library; the administrator's
// read-only copy of another account builds its model with `AnalysisLayout::Storage::memory`, so
// that its views are never written over the user's.
//
// The operations are spread over several files by concern: AnalysisState.cpp (fields, texts,
// traces), AnalysisOpen.cpp (opening and closing), AnalysisCut.cpp (aligner, re-cut laps, delta
// check), AnalysisChannels.cpp (channels and values), AnalysisMaps.cpp (maps, sectors, splits),
// AnalysisSelection.cpp (selection, colours, range, zoom, cursor conversions),
// AnalysisRestore.cpp (the saved analysis), AnalysisOnboard.cpp (what the onboard video cards
// follow and draw: their lap, its span, the session's linked video, gauge scales and readings)
// and AnalysisNotes.cpp (lap notes).
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/DeltaCheck.h"
#include "analysis/LapAligner.h"
#include "analysis/SplitReport.h"
#include "analysis/TrackMap.h"
#include "analysis/layout/AnalysisLayout.h"
#include "analysis/model/AnalysisRecords.h"
#include "analysis/model/LapKey.h"
#include "analysis/model/OnboardRecords.h"
#include "analysis/model/SavedAnalysis.h"
#include "library/SessionDatabase.h"
#include "math/MathChannel.h"

namespace zavora {

class Clock;
class ClockTimer;
class Settings;

using AnalysisSessions = std::vector<AnalysisLoaded>;
using LapKeys = QList<LapKey>;
using LapKeySet = QSet<LapKey>;
using OptionalLapKey = std::optional<LapKey>;
using OptionalTrackMap = std::optional<TrackMap>;
using AnalysisSegments = QList<AnalysisSegment>;
using OptionalSectorFocus = std::optional<SectorFocus>;
using OptionalAxisRange = std::optional<AxisRange>;
using OptionalDouble = std::optional<double>;
using OptionalText = std::optional<QString>;
using ColorIndices = QMap<LapKey, int>;
using LiveColors = QMap<LapKey, QString>;
using ValueColumn = std::vector<std::optional<double>>;

class AnalysisState : public QObject {
    Q_OBJECT
    Q_PROPERTY(zavora::AnalysisSessions sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(zavora::OptionalText error READ error NOTIFY errorChanged)
    Q_PROPERTY(zavora::LapKeys selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(zavora::OptionalLapKey reference READ reference NOTIFY referenceChanged)
    Q_PROPERTY(zavora::OptionalTrackMap chosenMap READ chosenMap WRITE setChosenMap NOTIFY
                   chosenMapChanged)
    Q_PROPERTY(zavora::OptionalTrackMap autoMap READ autoMap NOTIFY autoMapChanged)
    Q_PROPERTY(bool mapMismatch READ mapMismatch NOTIFY mapMismatchChanged)
    Q_PROPERTY(zavora::AnalysisSegments segments READ segments NOTIFY segmentsChanged)
    Q_PROPERTY(zavora::LapKeySet ignored READ ignored WRITE setIgnored NOTIFY ignoredChanged)
    Q_PROPERTY(zavora::OptionalSectorFocus focus READ focus WRITE setFocus NOTIFY focusChanged)
    Q_PROPERTY(zavora::OptionalDouble cursor READ cursor WRITE setCursor NOTIFY cursorChanged)
    Q_PROPERTY(zavora::OptionalUuid playingCard READ playingCard WRITE setPlayingCard NOTIFY
                   playingCardChanged)
    Q_PROPERTY(
        zavora::OptionalUuid spaceCard READ spaceCard WRITE setSpaceCard NOTIFY spaceCardChanged)
    Q_PROPERTY(zavora::OptionalAxisRange range READ range WRITE setRange NOTIFY rangeChanged)
    Q_PROPERTY(bool zoomArmed READ zoomArmed WRITE setZoomArmed NOTIFY zoomArmedChanged)
    Q_PROPERTY(zavora::OptionalAxisRange zoomSelection READ zoomSelection WRITE setZoomSelection
                   NOTIFY zoomSelectionChanged)
    Q_PROPERTY(zavora::ColorIndices colorIndex READ colorIndex WRITE setColorIndex NOTIFY
                   colorIndexChanged)
    Q_PROPERTY(zavora::LiveColors liveColors READ liveColors NOTIFY liveColorsChanged)
    Q_PROPERTY(zavora::OptionalText notice READ notice NOTIFY noticeChanged)

public:
    using Loaded = AnalysisLoaded;
    using Segment = AnalysisSegment;
    using Channel = AnalysisChannel;
    // Reads and analyses one session; the default is `read`, tests put their own in its place.
    using Reader = std::function<QCoro::Task<AnalysisRead>(DatabaseEntry, std::optional<GPSSample>,
                                                           QList<MathChannel>)>;
    // The read function of a restore: the analysed session, or none when it cannot be read.
    using RestoreRead = std::function<QCoro::Task<std::optional<AnalysisData>>(
        DatabaseEntry, std::optional<GPSSample>)>;

    static constexpr const char* defaultChannels = "gpsSpeed,brakeG,invRadius,delta";
    static constexpr int colorSaveDelayMs = 400;
    // What a refused edit says: the library is an administrator's copy or its folder is gone.
    static const QString readOnlyText;

    // Over the program's settings and clock, with a layout store that persists.
    explicit AnalysisState(QObject* parent = nullptr);
    // `layoutStorage` memory: the views start from the user's and are never written (the
    // administrator's read-only copy of another account).
    AnalysisState(Settings& settings, Clock& clock,
                  AnalysisLayout::Storage layoutStorage = AnalysisLayout::Storage::persistent,
                  QObject* parent = nullptr);
    ~AnalysisState() override;

    AnalysisLayout& layout() const { return *m_layout; }

    // ---- The library
    SessionDatabase* database() const { return m_database.data(); }
    // Pending colour saves for the previous library are written to it first.
    void setDatabase(SessionDatabase* database);
    // Writes every pending colour save now (when the library is still there and writable) and
    // cancels its delay; the owner calls it before it closes the library or signs out.
    void flushPendingSaves();
    // Drops every pending colour save without writing it.
    void cancelPendingSaves();
    bool hasPendingSaves() const { return !m_colorSaves.empty(); }

    // ---- Observed fields
    const AnalysisSessions& sessions() const { return m_sessions; }
    bool loading() const { return m_loading; }
    const OptionalText& error() const { return m_error; }
    const LapKeys& selected() const { return m_selected; }
    void setSelected(const LapKeys& keys);
    const OptionalLapKey& reference() const { return m_reference; }
    const OptionalTrackMap& chosenMap() const { return m_chosenMap; }
    void setChosenMap(const OptionalTrackMap& map);
    const OptionalTrackMap& autoMap() const { return m_autoMap; }
    bool mapMismatch() const { return m_mapMismatch; }
    const AnalysisSegments& segments() const { return m_segments; }
    const LapKeySet& ignored() const { return m_ignored; }
    void setIgnored(const LapKeySet& keys);
    const OptionalSectorFocus& focus() const { return m_focus; }
    void setFocus(const OptionalSectorFocus& focus);
    const OptionalDouble& cursor() const { return m_cursor; }
    void setCursor(const OptionalDouble& cursor);
    const OptionalUuid& playingCard() const { return m_playingCard; }
    void setPlayingCard(const OptionalUuid& id);
    const OptionalUuid& spaceCard() const { return m_spaceCard; }
    void setSpaceCard(const OptionalUuid& id);
    const OptionalAxisRange& range() const { return m_range; }
    // Every assignment, also one that changes nothing: no range clears a zoomed sector focus.
    void setRange(const OptionalAxisRange& range);
    bool zoomArmed() const { return m_zoomArmed; }
    void setZoomArmed(bool armed);
    const OptionalAxisRange& zoomSelection() const { return m_zoomSelection; }
    void setZoomSelection(const OptionalAxisRange& range);
    const ColorIndices& colorIndex() const { return m_colorIndex; }
    void setColorIndex(const ColorIndices& indices);
    const LiveColors& liveColors() const { return m_liveColors; }

    // ---- Caches and tickets (read-only views of plain fields)
    const QHash<QString, ValueColumn>& cache() const { return m_cache; }
    // An empty map also empties `along` and the delta checks.
    void setCache(const QHash<QString, ValueColumn>& cache);
    const QHash<QString, std::vector<double>>& along() const { return m_along; }
    const QHash<QString, DeltaCheck>& checks() const { return m_checks; }
    const std::map<LapKey, std::optional<std::vector<double>>>& timesCache() const {
        return m_timesCache;
    }
    const std::map<int, std::map<std::int64_t, LapTrace>>& cutLaps() const { return m_cutLaps; }
    const std::map<int, std::shared_ptr<const XRKSession>>& cutSessions() const {
        return m_cutSessions;
    }
    const QString& alignerKey() const { return m_alignerKey; }
    bool mapFits() const { return m_mapFits; }
    qint64 loadID() const { return m_loadID; }
    QStringList pendingSaveKeys() const;

    // ---- Derived values (AnalysisState.cpp)
    // The lap's trace (its re-cut when the aligner re-cut it), or null. Points into the model's
    // own storage: valid until the next operation that changes sessions, map or caches.
    const LapTrace* traceRef(const LapKey& key);
    std::optional<LapTrace> trace(const LapKey& key);
    std::vector<std::pair<LapKey, const LapTrace*>> shownLaps();
    QString trackName() const;
    // "V" and the lap number; with two sessions or more, " · " and its session's `timeApart`.
    QString label(const LapKey& key) const;
    QString time(int s) const;
    // The session's start time told apart from the other open sessions' (`StartTimes::apart`):
    // hours and minutes, with the seconds when another open session started in the same minute.
    QString timeApart(int s) const;
    QString date(int s) const;
    QString driver(int s) const;
    QString track(int s) const;

    // ---- Opening and closing (AnalysisOpen.cpp)
    // Starts the open and returns at its first wait; the task may be dropped.
    QCoro::Task<> load(DatabaseEntry entry, bool compare);
    static QCoro::Task<AnalysisRead> read(DatabaseEntry entry, std::optional<GPSSample> origin,
                                          QList<MathChannel> math);
    // The body of `read`, on the calling thread: parse, derived channels, traces.
    static AnalysisRead readNow(const DatabaseEntry& entry, const std::optional<GPSSample>& origin,
                                const QList<MathChannel>& math);
    void setReader(Reader reader);
    void show(AnalysisData data, std::optional<DatabaseEntry> entry);
    // `show` with the primary session's alignments already computed (by `prepare`).
    void show(AnalysisData data, std::optional<DatabaseEntry> entry, PrimaryAlignments prepared);
    void compare(AnalysisData data, std::optional<DatabaseEntry> entry);
    void remove(int s);
    // Sessions that left the library (entry ids; `elsewhere`: deleted on another computer): the
    // open ones among them close, a load still reading one of them is cancelled, their pending
    // colour saves are dropped (they would write tags for a session that is gone), and `notice`
    // says which closed, or did not open, and why.
    void closeRemoved(const QStringList& ids, bool elsewhere);
    // What the screen tells after such a closing, until the user dismisses it.
    const OptionalText& notice() const { return m_notice; }
    void dismissNotice();
    std::optional<LapKey> bestKey(int s) const;
    void setReference(LapKey key);
    void assignColor(LapKey key);
    std::optional<QString> customColor(const LapKey& key) const;

    // ---- Aligner, re-cut laps, delta check (AnalysisCut.cpp)
    const LapAligner* aligner();
    std::optional<DeltaCheck> deltaCheck(const LapKey& key);
    // Keeps a copy of session `s` with the re-cut boundaries (and its derived channels computed
    // again) when some boundary moved by more than 0.05 s; otherwise changes nothing.
    void keepCut(int s, const std::map<std::int64_t, LapTrace>& laps);
    // The session with re-cut boundaries and its derived channels, or none when no boundary
    // moved by more than 0.05 s. Pure; any thread.
    static std::optional<XRKSession> cutSession(const XRKSession& recorded,
                                                const std::map<std::int64_t, LapTrace>& laps,
                                                const QList<MathChannel>& math);
    // The map part of the aligner key: the map's id and point count, or "auto".
    static QString mapPart(const std::optional<TrackMap>& map);
    // The primary session's alignment on a map (none: on its own line). A map it does not fit
    // gives the alignment on its own line (`automatic` when given). Pure; any thread.
    static PrimaryAlignment align(const AnalysisData& data, const TrackMap* map,
                                  const QList<MathChannel>& math,
                                  const PrimaryAlignment* automatic = nullptr);
    // The alignments that showing `data` will ask for: its own line, then the stored maps in the
    // order the map choice tries them, up to the first that fits. Pure; runs off the GUI thread.
    static PrimaryAlignments prepare(const AnalysisData& data,
                                     const std::optional<DatabaseEntry>& entry,
                                     const QList<TrackMap>& maps, const QList<MathChannel>& math);

    // ---- Channels and values (AnalysisChannels.cpp)
    static const QSet<QString>& comparisons();
    static XRKSession withMath(const XRKSession& session, const QList<MathChannel>& math);
    static QList<Channel> channels(const std::vector<const XRKSession*>& sessions, bool every,
                                   const QList<MathChannel>& math);
    static QList<Channel> channels(const std::vector<XRKSession>& sessions, bool every,
                                   const QList<MathChannel>& math);
    QList<Channel> channels() const;
    std::optional<QString> sessionID(const LapKey& key) const;
    void refreshMath();
    const TelemetryChannel* channel(const QString& id, const LapKey& key) const;
    ValueColumn values(const QString& id, const LapKey& key);
    std::vector<double> distances(const LapTrace& trace);
    // The reference lap's path point in the middle of a segment (metres, the trace's frame).
    std::optional<std::pair<double, double>> middle(const Segment& segment);

    // ---- Maps, sectors, splits (AnalysisMaps.cpp)
    void refreshMaps(bool autoSelect);
    OptionalTrackMap activeMap() const;
    QList<TrackMap> availableMaps();
    void renameSector(int index, const QString& name);
    QString sessionSource() const;
    void saveAutoMap();
    std::vector<std::vector<SplitReport::Lap>> splits();

    // ---- Selection, colours, range, zoom, cursor (AnalysisSelection.cpp)
    void toggle(LapKey key);
    QString colorHex(const LapKey& key) const;
    void setColor(LapKey key, std::optional<QString> hex);
    void toggleIgnored(LapKey key);
    AxisRange fullRange(bool time);
    void setRange(double a, double b, bool time);
    void zoom(int sector, LapKey lap, bool time);
    std::optional<double> cursor(const LapKey& key, double sessionTime, bool time);
    std::optional<double> sessionTime(const LapKey& key, double x, bool time);
    static double interpolate(double x, const std::vector<double>& xs,
                              const std::vector<double>& ys);

    // ---- Pure rules behind the operations above, exposed for their tables
    // The zoom range for a stretch a … b of whole laps 0 … upper: none when it covers 99.9 %.
    static OptionalAxisRange clampedRange(double a, double b, double upper);
    // The stretch a sector zoom shows: the segment, or the longer piece of a wrapping one.
    static AxisRange sectorStretch(const Segment& segment);
    // Sector starts on a reference lap of `refLength` scaled from the map's sector ends.
    static std::vector<double> scaledStarts(const TrackMap& map, double refLength);
    // The segments of a map's sectors from their starts on the reference lap.
    static AnalysisSegments layOut(const std::vector<double>& starts, const TrackMap& map,
                                   double refLength);
    // Raw sector times scaled so that they add up to the lap time.
    static std::vector<double> scaledSplits(const std::vector<double>& raw, double time);

    // ---- Onboard video (AnalysisOnboard.cpp)
    // The lap a video card follows: with a pinned session, the first of the reference and the
    // selected laps on it; otherwise (or when none lies on it) the first of them whose session has
    // a linked video; failing both, the reference lap.
    std::optional<LapKey> onboardLap(std::optional<int> session) const;
    // The video linked to open session `s` in the library's tags, or none.
    std::optional<SessionVideo> video(int s) const;
    // The lap's stretch of the session clock: its start to its start plus its trace's last time;
    // none without a trace or when that last time is not above 0.
    std::optional<LapSpan> lapSpan(const LapKey& key);
    // The first channel named "RPM" in any letter case of open session `s` (of `session`), or
    // null. Points into the session.
    const TelemetryChannel* rpmChannel(int s) const;
    static const TelemetryChannel* rpmChannel(const XRKSession& session);
    // The full scales of open session `s`'s gauges (the defaults for an index out of range).
    OnboardScale onboardScale(int s) const;
    static OnboardScale onboardScale(const XRKSession& session);
    // The 99.5th percentile of `channel`'s finite values mapped through `map`, counting only the
    // samples inside one of `laps` (start included, end excluded); none without such a sample.
    static std::optional<double> onboardTop(const TelemetryChannel* channel,
                                            const std::vector<XRKLap>& laps,
                                            double (*map)(double));
    // The gauge readings at session time `t` of the lap, or none when the lap has no trace or
    // its session is not open. They are the lap trace's point at or just after `t` (the first
    // point not before it, the last beyond the lap's end), the point the charts read at the same
    // moment: its lap time, and the channels' values at its session time.
    std::optional<OnboardValues> onboardValues(const LapKey& lap, double t);

    // ---- Lap notes (AnalysisNotes.cpp)
    // Notes live in the library's tags of the lap's session; a lap without a library session
    // (or a model without a library) has none and takes none.
    // Every note of the lap's session (all laps and channels), in stored order.
    QList<LapNote> all(const LapKey& key) const;
    // The lap's notes, of one channel when one is given, by time (equal times in stored order).
    QList<LapNote> notes(const LapKey& key,
                         const std::optional<QString>& channel = std::nullopt) const;
    // Stores the note (text trimmed of white space and line breaks at both ends) in the lap's
    // session, replacing a note with its id; an emptied text drops the note. A note whose time
    // is not finite is refused: the library could not write it, nor anything after it.
    void saveNote(LapKey key, LapNote note);
    // Removes the note with that id from the lap's session.
    void removeNote(LapKey key, QUuid id);
    // The note's time into its lap in seconds (0 for a note before the lap's start, or for a lap
    // without a usable trace).
    double lapTime(const LapKey& key, const LapNote& note);
    // Brings the note into view: selects the lap, shows the whole lap, puts the cursor on the
    // note (on the `time` axis, or the distance one); a lap too short to convert clears it.
    void show(LapKey key, LapNote note, bool time);

    // ---- Saved analysis (AnalysisRestore.cpp)
    std::optional<SavedAnalysis> saved() const;
    void save(const QString& root, Settings& settings) const;
    // `entries` gives the library's entries of the sessions named (only those are looked up).
    using EntryLookup = std::function<QList<DatabaseEntry>(const QSet<QString>& ids)>;
    QCoro::Task<> restore(QString root, EntryLookup entries, Settings& settings);
    QCoro::Task<> restore(SavedAnalysis saved, QList<DatabaseEntry> entries, RestoreRead read);

signals:
    void sessionsChanged();
    void loadingChanged();
    void errorChanged();
    void selectedChanged();
    void referenceChanged();
    void chosenMapChanged();
    void autoMapChanged();
    void mapMismatchChanged();
    void segmentsChanged();
    void ignoredChanged();
    void focusChanged();
    void cursorChanged();
    void playingCardChanged();
    void spaceCardChanged();
    void rangeChanged();
    void zoomArmedChanged();
    void zoomSelectionChanged();
    void colorIndexChanged();
    void liveColorsChanged();
    void noticeChanged();
    // An edit the library could not take (read-only, or its folder is gone), with the text to show.
    void editRefused(const QString& text);

private:
    struct PendingColor {
        std::unique_ptr<ClockTimer> timer;
        QPointer<SessionDatabase> database;
        QString session;
        std::int64_t lap = 0;
        QString color;
    };

    // Setters of fields the screens only read.
    void setSessions(AnalysisSessions sessions);
    void setLoading(bool loading);
    void setError(const OptionalText& error);
    void setReferenceKey(const OptionalLapKey& key);
    void setAutoMap(const OptionalTrackMap& map);
    void setMapMismatch(bool mismatch);
    void setSegments(const AnalysisSegments& segments);
    void setLiveColors(const LiveColors& colors);
    void clearCache();
    void clearCuts();
    bool validSession(int s) const {
        return s >= 0 && static_cast<std::size_t>(s) < m_sessions.size();
    }
    AnalysisLoaded loaded(AnalysisData data, std::optional<DatabaseEntry> entry);
    // Whether the library takes edits now; false (and `editRefused`) when it does not.
    bool libraryWritable(SessionDatabase* database);

    // AnalysisOpen.cpp
    // Compares `data`, its laps cut on the primary session's aligner off the GUI thread first.
    // Returns false when a newer open started meanwhile (nothing was applied).
    QCoro::Task<bool> comparing(AnalysisData& data, std::optional<DatabaseEntry> entry,
                                qint64 ticket);
    static QCoro::Task<PrimaryAlignments> preparing(const AnalysisData& data,
                                                    std::optional<DatabaseEntry> entry,
                                                    QList<TrackMap> maps, QList<MathChannel> math);

    // AnalysisCut.cpp
    QString alignerKeyNow() const;
    const std::map<std::int64_t, LapTrace>* laps(int s);

    // AnalysisMaps.cpp
    void refreshSegments();
    std::optional<std::vector<double>> sectorTimes(const LapKey& key);

    // AnalysisSelection.cpp
    void writeColor(const QString& saveKey);

    QPointer<Settings> m_settings;
    Clock* m_clock;
    AnalysisLayout* m_layout;

    AnalysisSessions m_sessions;
    bool m_loading = false;
    OptionalText m_error;
    OptionalText m_notice;
    LapKeys m_selected;
    OptionalLapKey m_reference;
    OptionalTrackMap m_chosenMap;
    OptionalTrackMap m_autoMap;
    bool m_mapMismatch = false;
    AnalysisSegments m_segments;
    QPointer<SessionDatabase> m_database;
    std::map<LapKey, std::optional<std::vector<double>>> m_timesCache;
    LapKeySet m_ignored;
    OptionalSectorFocus m_focus;
    OptionalDouble m_cursor;
    OptionalUuid m_playingCard;
    OptionalUuid m_spaceCard;
    OptionalAxisRange m_range;
    bool m_zoomArmed = false;
    OptionalAxisRange m_zoomSelection;
    ColorIndices m_colorIndex;
    QHash<QString, ValueColumn> m_cache;
    QString m_alignerKey;
    std::optional<LapAligner> m_alignerValue;
    bool m_mapFits = false;
    std::map<int, std::map<std::int64_t, LapTrace>> m_cutLaps;
    std::map<int, std::shared_ptr<const XRKSession>> m_cutSessions;
    QHash<QString, DeltaCheck> m_checks;
    QHash<QString, std::vector<double>> m_along;
    qint64 m_loadID = 0;
    // The sessions the load of the current ticket reads (entry id -> file name): one deleted
    // meanwhile cancels the load.
    QHash<QString, QString> m_loadingEntries;
    // The load ticket of the restore in progress (0: none). While it is the current ticket the
    // model holds a state on its way to the saved one (the first session shown with its default
    // laps while the second is still being cut), which must never be saved over the record.
    qint64 m_restoreTicket = 0;
    LiveColors m_liveColors;
    std::map<QString, PendingColor> m_colorSaves;

    // Alignments of the primary session (the open of this generation), by map part.
    PrimaryAlignments m_primary;
    quint64 m_primaryGeneration = 0;
    // The compared session's re-cut, computed while it was opened.
    std::optional<SecondaryCut> m_secondary;

    quint64 m_nextGeneration = 0;
    Reader m_reader;
};

}  // namespace zavora
