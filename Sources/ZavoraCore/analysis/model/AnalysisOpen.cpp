// AnalysisState: opening sessions (read off the GUI thread, applied under the load ticket),
// showing and comparing them, closing them, the reference lap and the colour-index rule.
//
// Two rules of this file mend faults of the first design. Replacing the compared session moves a
// reference that pointed into it to the best lap of the primary session, as closing it does,
// instead of leaving a key that names a lap of the new session the user never chose. And every
// open, compare and close empties the re-cut caches, which are keyed by session position.
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "alfano/AlfanoError.h"
#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "devices/DashError.h"
#include "session/XRKError.h"
#include "session/XRKReader.h"

namespace zavora {

namespace {

// Keys of the session `removed` dropped, those above it moved down by one.
std::optional<LapKey> renumbered(const LapKey& k, int removed) {
    if (k.s == removed) return std::nullopt;
    // With session 0 closed, the key {1, 4} becomes {0, 4}; with session 1 closed, {0, 4} stays as
    // it is.
    if (k.s > removed) return LapKey{k.s - 1, k.n};
    return k;
}

}  // namespace

// An empty function puts the built-in file reader back, so m_reader can be called whatever is
// passed in.
void AnalysisState::setReader(Reader reader) {
    m_reader = reader ? std::move(reader) : Reader(&AnalysisState::read);
}

// Runs on a worker thread, so it takes all it needs as arguments and touches no model state. A
// failure does not leave as an exception: it comes back as text in `error`, with `data` left
// empty, and load tests `data` to tell the two apart.
AnalysisRead AnalysisState::readNow(const DatabaseEntry& entry,
                                    const std::optional<GPSSample>& origin,
                                    const QList<MathChannel>& math) {
    const QSet<qint64> excludedSet = entry.excludedLaps();
    const std::set<std::int64_t> excluded(excludedSet.cbegin(), excludedSet.cend());
    AnalysisRead result;
    try {
        XRKSession session = XRKReader::read(entry.fileURL());
        // The derived channels join the session before the analysis is built from it, so the laps'
        // data is made from a session that already has them.
        session = withMath(session, math);
        result.data.emplace(std::move(session), origin, excluded);
    } catch (const XRKError& e) {
        result.error = e.errorDescription();
    } catch (const DashError& e) {
        result.error = e.errorDescription();
    } catch (const AlfanoError& e) {
        result.error = e.errorDescription();
    } catch (const std::exception& e) {
        // The general handler comes last because handlers are tried in order; the ones above keep
        // their own descriptions.
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

QCoro::Task<AnalysisRead> AnalysisState::read(DatabaseEntry entry, std::optional<GPSSample> origin,
                                              QList<MathChannel> math) {
    QFuture<AnalysisRead> future =
        QtConcurrent::run([entry, origin, math] { return readNow(entry, origin, math); });
    AnalysisRead result = co_await future;
    co_return result;
}

// Unless comparing, the model is emptied before the read starts, so a failed open leaves no
// session rather than the previous one. A compare leaves the open session in place while it reads.
QCoro::Task<> AnalysisState::load(DatabaseEntry entry, bool compare) {
    if (!compare) {
        setSessions({});
        clearCuts();
        setCursor(std::nullopt);
        setRange(std::nullopt);
    }
    setError(std::nullopt);
    setLoading(true);
    // Each open takes a new number. After a co_await, a different number means that another open,
    // a restore or a deletion has taken over; this frame then leaves without touching even the
    // loading flag, which is no longer its own to clear.
    const qint64 ticket = ++m_loadID;
    m_loadingEntries = {{entry.id(), entry.session.fileName}};
    std::optional<GPSSample> origin;
    // A compared session is laid in the first session's coordinate frame, so that positions of
    // both can be matched; a first session gets no origin from here.
    if (compare && !m_sessions.empty()) origin = m_sessions.front().data.origin;
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    // The model can be destroyed while the read is awaited, so `self` is tested before anything is
    // read through it.
    const QPointer<AnalysisState> self(this);
    // The copy lives in this frame until the read ends, so a setReader call meanwhile cannot
    // destroy the function in use.
    const Reader reader = m_reader;
    AnalysisRead result = co_await reader(entry, origin, math);
    if (!self || self->m_loadID != ticket) co_return;
    if (!result.data) {
        self->setLoading(false);
        self->setError(result.error);
        co_return;
    }
    if (compare) {
        const bool applied = co_await self->comparing(*result.data, entry, ticket);
        Q_UNUSED(applied);  // dropped when a newer open started; nothing else to do either way
        co_return;
    }
    // The alignments the map choice will ask for are computed off the GUI thread too, so that
    // applying the open stays a short step.
    const QList<TrackMap> maps = self->m_database ? self->m_database->maps() : QList<TrackMap>();
    PrimaryAlignments prepared = co_await preparing(*result.data, entry, maps, math);
    if (!self || self->m_loadID != ticket) co_return;
    self->show(std::move(*result.data), entry, std::move(prepared));
}

// Cuts the new session's laps on the primary session's aligner off the GUI thread, then applies
// the compare. `data` is a reference that the worker reads too, so the caller must keep it alive
// and unchanged until this task ends. Gives false, with nothing applied, when the ticket is
// outdated or the model is gone.
QCoro::Task<bool> AnalysisState::comparing(AnalysisData& data, std::optional<DatabaseEntry> entry,
                                           qint64 ticket) {
    const QPointer<AnalysisState> self(this);
    const LapAligner* current = m_sessions.empty() ? nullptr : aligner();
    if (!current) {
        compare(std::move(data), std::move(entry));
        co_return true;
    }
    // The worker gets its own copy, because the pointer came from the model, which may change on
    // the GUI thread during the cut.
    const LapAligner al = *current;
    const quint64 primary = m_sessions.front().generation;
    const QString part = mapPart(m_chosenMap);
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    QFuture<SecondaryCut> future = QtConcurrent::run([&data, al, math] {
        SecondaryCut c;
        c.cut = al.laps(data, al.shift(data));
        // Without a result here the pointer stays null and only the cut laps are handed on.
        if (auto s = cutSession(data.session, c.cut, math))
            c.cutSession = std::make_shared<const XRKSession>(std::move(*s));
        return c;
    });
    SecondaryCut cut = co_await future;
    if (!self || self->m_loadID != ticket) co_return false;
    self->compare(std::move(data), std::move(entry));
    // Closing a session or choosing another map does not raise the ticket, so both are checked
    // again: the cut is kept only if the same primary and map are still active. If the primary was
    // closed meanwhile, compare has shown the new data as the only session and the size is 1.
    if (self->m_sessions.size() == 2 && self->m_sessions.front().generation == primary &&
        mapPart(self->m_chosenMap) == part) {
        cut.primaryGeneration = primary;
        // The number is known only now, since compare is what puts the new session into the model.
        cut.generation = self->m_sessions[1].generation;
        cut.part = part;
        self->m_secondary = std::move(cut);
    }
    co_return true;
}

QCoro::Task<PrimaryAlignments> AnalysisState::preparing(const AnalysisData& data,
                                                        std::optional<DatabaseEntry> entry,
                                                        QList<TrackMap> maps,
                                                        QList<MathChannel> math) {
    // `data` stays alive in the caller's frame, which awaits this task.
    QFuture<PrimaryAlignments> future =
        QtConcurrent::run([&data, entry, maps, math] { return prepare(data, entry, maps, math); });
    PrimaryAlignments prepared = co_await future;
    co_return prepared;
}

void AnalysisState::show(AnalysisData data, std::optional<DatabaseEntry> entry) {
    // The empty set means that no alignment is ready when refreshMaps runs.
    show(std::move(data), std::move(entry), {});
}

// Makes `data` the only session and resets what depended on the earlier ones. The session goes in
// first, because the lap choice, the colours and the map refresh below all read m_sessions.
void AnalysisState::show(AnalysisData data, std::optional<DatabaseEntry> entry,
                         PrimaryAlignments prepared) {
    AnalysisSessions one;
    one.push_back(loaded(std::move(data), std::move(entry)));
    setSessions(std::move(one));
    clearCuts();
    // Stored after clearCuts, which would otherwise empty it, and tied to this open by the
    // generation on the next line.
    m_primary = std::move(prepared);
    m_primaryGeneration = m_sessions.front().generation;
    m_secondary.reset();
    clearCache();
    setError(std::nullopt);
    setLoading(false);
    setRange(std::nullopt);
    setIgnored({});
    setFocus(std::nullopt);

    const AnalysisData& d = m_sessions.front().data;
    const std::vector<XRKLap> laps = d.laps();
    std::optional<XRKLap> best = d.bestLap();
    // A session without a best lap still gets a reference and a selection from its first lap; one
    // without laps gets neither.
    if (!best && !laps.empty()) best = laps.front();
    std::vector<XRKLap> timed;
    for (const XRKLap& l : laps) {
        if (l.kind == XRKLap::Kind::timed) timed.push_back(l);
    }
    // Picks the fastest timed lap besides the best. With lap 3 at 61.0 s, lap 5 at 60.2 s, lap 7
    // at 60.9 s and 5 as best, the selection is 5, then 7. Equal times keep their order in the
    // session.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const XRKLap& a, const XRKLap& b) { return a.duration() < b.duration(); });
    LapKeys selection;
    if (best) {
        selection.append({0, best->number});
        for (const XRKLap& l : timed) {
            if (l.number != best->number) {
                selection.append({0, l.number});
                break;
            }
        }
    }
    setSelected(selection);
    // Set directly rather than through setReference, which would refresh the maps before the old
    // colours are gone; here one refresh at the end is enough.
    setReferenceKey(best ? OptionalLapKey(LapKey{0, best->number}) : std::nullopt);
    setColorIndex({});
    setLiveColors({});
    // assignColor keeps an index that already exists, so the old ones have to be cleared first.
    // Without custom colours the best lap gets 0 and the second lap 1.
    for (const LapKey& k : selection) assignColor(k);
    refreshMaps(true);
}

void AnalysisState::compare(AnalysisData data, std::optional<DatabaseEntry> entry) {
    if (m_sessions.empty()) {
        show(std::move(data), std::move(entry));
        return;
    }
    // Read before setSessions, after which there are two sessions in either case.
    const bool replacing = m_sessions.size() >= 2;
    AnalysisSessions two;
    two.push_back(m_sessions.front());
    two.push_back(loaded(std::move(data), std::move(entry)));
    setSessions(std::move(two));
    clearCuts();

    // Only keys of session 0 survive here and in the three collections below. A key left from a
    // replaced session 1 would silently name a lap of the new one, since keys hold just position
    // and lap number.
    LapKeys selection;
    for (const LapKey& k : m_selected) {
        if (k.s == 0) selection.append(k);
    }
    setSelected(selection);
    LapKeySet ignored;
    for (const LapKey& k : m_ignored) {
        if (k.s == 0) ignored.insert(k);
    }
    setIgnored(ignored);
    ColorIndices indices;
    for (auto it = m_colorIndex.cbegin(); it != m_colorIndex.cend(); ++it) {
        if (it.key().s == 0) indices.insert(it.key(), it.value());
    }
    setColorIndex(indices);
    LiveColors live;
    for (auto it = m_liveColors.cbegin(); it != m_liveColors.cend(); ++it) {
        if (it.key().s == 0) live.insert(it.key(), it.value());
    }
    setLiveColors(live);

    if (const auto best = bestKey(1)) {
        LapKeys withBest = m_selected;
        withBest.append(*best);
        setSelected(withBest);
        // The kept indices of session 0 count as used: with 0 and 1 taken and no custom colours,
        // this lap gets 2.
        assignColor(*best);
    }
    clearCache();
    m_timesCache.clear();
    setLoading(false);
    setError(std::nullopt);

    // A reference that named a lap of the session just replaced moves to the primary session.
    if (replacing && m_reference && m_reference->s >= 1) {
        if (const auto best = bestKey(0))
            setReference(*best);
        else
            setReferenceKey(std::nullopt);
    }
}

// Closes one session. Closing the last one empties the model; otherwise all stored lap keys are
// passed through renumbered, because a key holds the session's position and the positions above
// `s` move down.
void AnalysisState::remove(int s) {
    if (!validSession(s)) return;
    if (m_sessions.size() == 1) {
        setSessions({});
        clearCuts();
        setSelected({});
        setReferenceKey(std::nullopt);
        setColorIndex({});
        setLiveColors({});
        setCursor(std::nullopt);
        setRange(std::nullopt);
        clearCache();
        setChosenMap(std::nullopt);
        setAutoMap(std::nullopt);
        setSegments({});
        m_timesCache.clear();
        setIgnored({});
        setFocus(std::nullopt);
        return;
    }
    AnalysisSessions rest = m_sessions;
    rest.erase(rest.begin() + s);
    setSessions(std::move(rest));
    clearCuts();
    m_secondary.reset();

    LapKeys selection;
    for (const LapKey& k : m_selected) {
        if (auto r = renumbered(k, s)) selection.append(*r);
    }
    setSelected(selection);
    LapKeySet ignored;
    for (const LapKey& k : m_ignored) {
        if (auto r = renumbered(k, s)) ignored.insert(*r);
    }
    setIgnored(ignored);
    ColorIndices indices;
    for (auto it = m_colorIndex.cbegin(); it != m_colorIndex.cend(); ++it) {
        if (auto r = renumbered(it.key(), s)) indices.insert(*r, it.value());
    }
    setColorIndex(indices);
    LiveColors live;
    for (auto it = m_liveColors.cbegin(); it != m_liveColors.cend(); ++it) {
        if (auto r = renumbered(it.key(), s)) live.insert(*r, it.value());
    }
    setLiveColors(live);
    clearCache();

    // bestKey(0) already looks at the remaining sessions. In the other branch the reference lies
    // in a session that stays open, so renumbered always gives a key.
    if (!m_reference || m_reference->s == s) {
        if (const auto best = bestKey(0))
            setReference(*best);
        else
            setReferenceKey(std::nullopt);
    } else {
        setReferenceKey(renumbered(*m_reference, s));
    }
}

void AnalysisState::closeRemoved(const QStringList& ids, bool elsewhere) {
    const QSet<QString> gone(ids.cbegin(), ids.cend());
    for (auto it = m_colorSaves.begin(); it != m_colorSaves.end();) {
        // erase invalidates the iterator, so the loop goes on from the one it returns.
        if (gone.contains(it->second.session))
            it = m_colorSaves.erase(it);
        else
            ++it;
    }
    // A load still reading a deleted session is cancelled: what it read never shows.
    QStringList unopened;
    // The entries are not emptied when a load ends, so they count only while one is running. A
    // restore lists several, and one deleted session among them cancels the whole restore.
    if (m_loading)
        for (auto it = m_loadingEntries.cbegin(); it != m_loadingEntries.cend(); ++it)
            if (gone.contains(it.key())) unopened << it.value();
    if (!unopened.isEmpty()) {
        // The waiting frame sees the new number and leaves without clearing the loading flag, so
        // that is done here.
        ++m_loadID;
        m_loadingEntries.clear();
        setLoading(false);
    }
    QStringList names;
    // Goes from the last position down, because remove shifts the later ones; prepend puts the
    // names back in order. The name is taken before remove, which ends the life of what `entry`
    // refers to.
    for (int s = int(m_sessions.size()) - 1; s >= 0; --s) {
        const std::optional<DatabaseEntry>& entry = m_sessions[std::size_t(s)].entry;
        if (!entry || !gone.contains(entry->id())) continue;
        names.prepend(entry->session.fileName);
        remove(s);
    }
    if (names.isEmpty() && unopened.isEmpty()) return;
    const QString where =
        elsewhere ? QStringLiteral("em outro computador") : QStringLiteral("da Database");
    QString text;
    if (names.size() + unopened.size() > 1)
        text = QString::number(names.size() + unopened.size()) +
               (unopened.isEmpty() ? QStringLiteral(" sessões abertas foram excluídas ")
                                   : QStringLiteral(" sessões foram excluídas ")) +
               where + QStringLiteral(" e foram fechadas.");
    else if (names.isEmpty())
        text = QStringLiteral("A sessão \u201C") + unopened.first() +
               QStringLiteral("\u201D foi excluída ") + where + QStringLiteral(" e não foi aberta.");
    else
        text = QStringLiteral("A sessão \u201C") + names.first() +
               QStringLiteral("\u201D foi excluída ") + where + QStringLiteral(" e foi fechada.");
    // An identical notice still showing is not announced again.
    if (m_notice == text) return;
    m_notice = text;
    emit noticeChanged();
}

void AnalysisState::dismissNotice() {
    if (!m_notice) return;
    m_notice.reset();
    emit noticeChanged();
}

std::optional<LapKey> AnalysisState::bestKey(int s) const {
    if (!validSession(s)) return std::nullopt;
    const AnalysisData& d = m_sessions[static_cast<std::size_t>(s)].data;
    if (const auto best = d.bestLap()) return LapKey{s, best->number};
    const std::vector<XRKLap> laps = d.laps();
    if (laps.empty()) return std::nullopt;
    return LapKey{s, laps.front().number};
}

void AnalysisState::setReference(LapKey key) {
    // A lap without a trace is refused, and everything stays as it was.
    if (!traceRef(key)) return;
    setReferenceKey(key);
    if (!m_selected.contains(key)) {
        LapKeys selection = m_selected;
        selection.prepend(key);
        setSelected(selection);
    }
    assignColor(key);
    clearCache();
    // Any range is dropped here, so a caller that wants one sets it afterwards, as restore does.
    setRange(std::nullopt);
    refreshMaps(false);
}

// Gives the lap the lowest palette index that no lap holds and whose colour no other selected lap
// shows as its custom colour. A lap that has an index keeps it.
void AnalysisState::assignColor(LapKey key) {
    if (m_colorIndex.contains(key)) return;
    QSet<int> used;
    for (const int i : m_colorIndex) used.insert(i);
    QSet<QString> taken;
    for (const LapKey& k : m_selected) {
        if (k == key) continue;
        // Upper case on both sides makes "#ff0000" and "#FF0000" the same colour.
        if (const auto c = customColor(k)) taken.insert(c->toUpper());
    }
    const QStringList& palette = LapColors::all();
    std::optional<int> chosen;
    for (int i = 0; i < palette.size() && !chosen; ++i) {
        if (!used.contains(i) && !taken.contains(palette.at(i).toUpper())) chosen = i;
    }
    if (!chosen) {
        // With no free palette colour left, the lowest unused number is taken, which may lie past
        // the palette: with three colours and 0, 1 and 2 in use it is 3.
        int i = 0;
        while (used.contains(i)) ++i;
        chosen = i;
    }
    ColorIndices indices = m_colorIndex;
    indices.insert(key, *chosen);
    setColorIndex(indices);
}

// A live colour wins over the one in the library's tags, and is returned without the format check
// below.
std::optional<QString> AnalysisState::customColor(const LapKey& key) const {
    const auto live = m_liveColors.constFind(key);
    if (live != m_liveColors.cend()) return *live;
    if (!validSession(key.s) || !m_database) return std::nullopt;
    const AnalysisLoaded& l = m_sessions[static_cast<std::size_t>(key.s)];
    if (!l.entry) return std::nullopt;
    const auto tags = m_database->tags().constFind(l.entry->id());
    if (tags == m_database->tags().cend() || !tags->lapColors) return std::nullopt;
    const auto c = tags->lapColors->constFind(QString::number(key.n));
    // Tags arrive from other computers through the cloud: a colour that is not "#" and six
    // hexadecimal digits is no colour, and the lap keeps its palette colour.
    if (c == tags->lapColors->cend() || !LapColors::components(*c)) return std::nullopt;
    return *c;
}

}  // namespace zavora
