// AnalysisState: the saved analysis. `saved` takes the record from the live state, `save` writes
// it under the library folder's key, and `restore` reads it back at start: it reopens the saved
// sessions that the library still holds (one after the other, the later ones in the first one's
// coordinate frame), then reapplies the ignored laps, the selection, the palette indices, the map,
// the reference lap, the cursor and the range, every saved lap key mapped onto the reopened
// sessions. A restore gives up quietly when the user opened something meanwhile (the load
// ticket), and a record that does not decode restores nothing.
//
// Between showing the first session and applying the saved laps the model holds a state of its
// own making (the first session with its default laps while the second one is cut, which takes
// seconds for long sessions); `saved` gives nothing then, so a save on the way (the window losing
// focus, the program quitting) leaves the stored record whole instead of writing that state over
// it, which the next start would then restore.
#include <QVariant>

#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// A read whose failure is just no data.
QCoro::Task<std::optional<AnalysisData>> readOrNone(AnalysisState::Reader reader,
                                                    QList<MathChannel> math, DatabaseEntry entry,
                                                    std::optional<GPSSample> origin) {
    AnalysisRead result = co_await reader(entry, origin, math);
    std::optional<AnalysisData> data = std::move(result.data);
    co_return data;
}

}  // namespace

std::optional<SavedAnalysis> AnalysisState::saved() const {
    if (m_loading || (m_restoreTicket != 0 && m_restoreTicket == m_loadID)) return std::nullopt;
    SavedAnalysis s;
    for (const AnalysisLoaded& l : m_sessions)
        s.sessions.append(l.entry ? l.entry->id() : QString());
    s.selected = m_selected;
    s.reference = m_reference;
    s.colors = m_colorIndex;
    if (m_chosenMap) s.map = m_chosenMap->id;
    if (m_range) s.range = std::vector<double>{m_range->lower, m_range->upper};
    s.cursor = m_cursor;
    s.ignored = QList<LapKey>(m_ignored.cbegin(), m_ignored.cend());
    std::sort(s.ignored.begin(), s.ignored.end());
    return s;
}

void AnalysisState::save(const QString& root, Settings& settings) const {
    const auto record = saved();
    if (!record) return;
    const QByteArray bytes = record->encode();
    if (bytes.isEmpty()) return;
    settings.setValue(SavedAnalysis::settingsKey(root), QString::fromUtf8(bytes));
}

QCoro::Task<> AnalysisState::restore(QString root, EntryLookup entries, Settings& settings) {
    const QVariant stored = settings.value(SavedAnalysis::settingsKey(root));
    QByteArray bytes;
    if (stored.typeId() == QMetaType::QByteArray)
        bytes = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        bytes = stored.toString().toUtf8();
    if (bytes.isEmpty()) co_return;
    std::optional<SavedAnalysis> record = SavedAnalysis::decode(bytes);
    if (!record) co_return;
    const QList<MathChannel> math = m_database ? m_database->mathChannels() : QList<MathChannel>();
    const Reader reader = m_reader;
    RestoreRead read = [reader, math](DatabaseEntry entry, std::optional<GPSSample> origin) {
        return readOrNone(reader, math, std::move(entry), std::move(origin));
    };
    QSet<QString> ids;
    for (const QString& id : record->sessions)
        if (!id.isEmpty()) ids.insert(id);
    QList<DatabaseEntry> named = entries ? entries(ids) : QList<DatabaseEntry>();
    co_await restore(std::move(*record), std::move(named), std::move(read));
}

QCoro::Task<> AnalysisState::restore(SavedAnalysis saved, QList<DatabaseEntry> entries,
                                     RestoreRead read) {
    struct Read {
        int old = 0;
        DatabaseEntry entry;
        AnalysisData data;
    };
    std::vector<std::pair<int, DatabaseEntry>> matched;
    for (int i = 0; i < saved.sessions.size(); ++i) {
        const QString& id = saved.sessions.at(i);
        if (id.isEmpty()) continue;
        for (const DatabaseEntry& e : entries) {
            if (e.fileExists && e.id() == id) {
                matched.emplace_back(i, e);
                break;
            }
        }
    }
    if (!m_sessions.empty() || m_loading || matched.empty()) co_return;

    setLoading(true);
    const qint64 ticket = ++m_loadID;
    m_loadingEntries.clear();
    for (const auto& [old, entry] : matched)
        m_loadingEntries.insert(entry.id(), entry.session.fileName);
    const QPointer<AnalysisState> self(this);
    // Marks the restore as running until this frame ends, however it ends.
    struct Running {
        QPointer<AnalysisState> state;
        qint64 ticket;
        ~Running() {
            if (state && state->m_restoreTicket == ticket) state->m_restoreTicket = 0;
        }
    } running{self, ticket};
    m_restoreTicket = ticket;
    std::vector<Read> done;
    for (const auto& [old, entry] : matched) {
        std::optional<GPSSample> origin;
        if (!done.empty()) origin = done.front().data.origin;
        std::optional<AnalysisData> data = co_await read(entry, origin);
        if (!self || self->m_loadID != ticket) co_return;
        if (data) done.push_back({old, entry, std::move(*data)});
    }
    if (done.empty()) {
        self->setLoading(false);
        co_return;
    }

    const QList<TrackMap> maps = self->m_database ? self->m_database->maps() : QList<TrackMap>();
    const QList<MathChannel> math =
        self->m_database ? self->m_database->mathChannels() : QList<MathChannel>();
    PrimaryAlignments prepared = co_await preparing(done[0].data, done[0].entry, maps, math);
    if (!self || self->m_loadID != ticket) co_return;
    self->setLoading(false);
    self->show(std::move(done[0].data), done[0].entry, std::move(prepared));
    if (done.size() >= 2) {
        const bool applied = co_await self->comparing(done[1].data, done[1].entry, ticket);
        if (!applied) co_return;
    }

    AnalysisState* const s = self.data();
    const auto now = [s, &done](const LapKey& key) -> std::optional<LapKey> {
        for (std::size_t p = 0; p < done.size(); ++p) {
            if (done[p].old != key.s) continue;
            if (p >= s->m_sessions.size()) return std::nullopt;
            const auto& traces = s->m_sessions[p].data.traces;
            if (traces.find(key.n) == traces.end()) return std::nullopt;
            return LapKey{static_cast<int>(p), key.n};
        }
        return std::nullopt;
    };

    LapKeySet ignored;
    for (const LapKey& k : saved.ignored) {
        if (const auto m = now(k)) ignored.insert(*m);
    }
    s->setIgnored(ignored);
    LapKeys selection;
    for (const LapKey& k : saved.selected) {
        if (const auto m = now(k)) selection.append(*m);
    }
    if (selection.isEmpty()) co_return;
    s->setSelected(selection);
    ColorIndices indices;
    for (auto it = saved.colors.cbegin(); it != saved.colors.cend(); ++it) {
        if (it.value() < 0) continue;
        if (const auto m = now(it.key())) indices.insert(*m, it.value());
    }
    s->setColorIndex(indices);
    if (!saved.map) {
        s->setChosenMap(std::nullopt);
    } else if (s->m_database) {
        for (const TrackMap& m : s->m_database->maps()) {
            if (m.id == *saved.map) {
                s->setChosenMap(m);
                break;
            }
        }
    }
    const auto reference = saved.reference ? now(*saved.reference) : std::nullopt;
    if (reference) {
        s->setReference(*reference);
        s->setCursor(saved.cursor);
        if (saved.range && saved.range->size() == 2 && (*saved.range)[1] > (*saved.range)[0])
            s->setRange(AxisRange{(*saved.range)[0], (*saved.range)[1]});
    } else {
        s->setReference(selection.front());
    }
}

}  // namespace zavora
