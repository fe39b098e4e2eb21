// The sessions table: one device's rows replaced by a fresh listing (the others stay), rows
// ordered newest first, single-row changes while a run goes, the selection, completing a session
// from its file, and the values derived for the screens (counts, run progress, lap times, the
// chart pair, select-all).
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/LapTimeSource.h"
#include "downloads/DownloadsStore.h"
#include "platform/DownloadNotifier.h"
#include "platform/LocationAuthorizing.h"
#include "session/XRKReader.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

qint64 startKey(const DashSession& s) {
    const auto d = s.startDate();
    // A session without a start date gets the lowest key and so lands at the bottom of the
    // newest-first order.
    return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

}  // namespace

bool DownloadsStore::prefersRedownload(const QString& rowID) const {
    return m_redownloadRowIDs.contains(rowID);
}

void DownloadsStore::replaceRows(const QString& deviceID, const QList<DashSession>& list) {
    // The listing is kept whole, before the valid-lap filter, so it still holds the sessions left
    // out of the table below.
    m_rawLists.insert(deviceID, list);
    // The device's current rows by id (the first of equal ids), for what a new row carries over;
    // a row id begins with its device id, so no other device's row can match.
    QHash<QString, qsizetype> previous;
    QList<SessionRow> rows;
    rows.reserve(m_sessions.size() + list.size());
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        const SessionRow& r = m_sessions[i];
        if (r.deviceID != deviceID) {
            rows.append(r);
        } else {
            const QString id = r.id();
            if (!previous.contains(id)) previous.insert(id, i);
        }
    }

    const auto device = m_index.devices.constFind(deviceID);
    for (const DashSession& session : list) {
        if (m_onlyValidLaps && !hasValidLap(session)) continue;
        SessionRow row{deviceID, session, SessionStatus::new_, std::nullopt, std::nullopt, false};
        // This check comes first, so it wins even over a request to download again: the row counts
        // as downloaded, stays out of the new ones, and carries the flag for the screen.
        if (hasUnreadableRecord(row.id())) {
            row.status = SessionStatus::downloaded;
            row.unreadableRecord = true;
        } else if (device != m_index.devices.cend() && !prefersRedownload(row.id())) {
            const auto rec = device->sessions.constFind(session.id());
            // A record alone is not enough. If its file has gone from disk the row stays new and
            // can be fetched again.
            if (rec != device->sessions.cend() && QFileInfo::exists(rec->xrzPath))
                row.status = SessionStatus::downloaded;
        }
        // Only new rows inherit progress and error, so a refresh in the middle of a transfer does
        // not blank them, while a row now downloaded starts without leftovers.
        if (row.status == SessionStatus::new_) {
            const auto old = previous.constFind(row.id());
            if (old != previous.cend()) {
                row.progress = m_sessions[*old].progress;
                row.error = m_sessions[*old].error;
            }
        }
        rows.append(row);
    }
    // Each start is worked out once (it goes through the time zone), then the rows are ordered.
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) order.append({startKey(rows[i].session), i});
    // Stability matters for equal starts: other devices' rows stay ahead of this device's, and its
    // own keep the order of the listing.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SessionRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& [key, i] : order) sorted.append(rows[i]);
    setSessions(sorted);
}

// The change is applied to a copy and compared, so sessionsChanged is emitted only for a real
// difference. An unknown id does nothing, and with repeated ids only the first row is touched.
void DownloadsStore::updateRow(const QString& rowID,
                               const std::function<void(SessionRow&)>& change) {
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i].id() != rowID) continue;
        SessionRow changed = m_sessions[i];
        change(changed);
        if (changed == m_sessions[i]) return;
        m_sessions[i] = changed;
        emit sessionsChanged();
        return;
    }
}

void DownloadsStore::toggleSelection(const QString& rowID) {
    // The list keeps the order of picking, which chartSessions relies on. From A, B, C, toggling A
    // twice gives B, C, A, and the charted pair moves from A, B to B, C.
    QStringList selected = m_selectedSessionIDs;
    const qsizetype at = selected.indexOf(rowID);
    if (at >= 0)
        selected.removeAt(at);
    else
        selected.append(rowID);
    setSelectedSessionIDs(selected);
}

QList<SessionRow> DownloadsStore::selectedRows() const {
    QList<SessionRow> out;
    // Ids whose row has left the table are skipped, so the result can be shorter than the
    // selection.
    for (const QString& id : m_selectedSessionIDs)
        if (const auto r = row(id)) out.append(*r);
    return out;
}

QCoro::Task<DownloadRunSummary> DownloadsStore::downloadNew() {
    const std::optional<QList<Slot>> every;
    // An unset filter means every new row, unlike an empty set, which would match none.
    const std::optional<QSet<QString>> all;
    QCoro::Task<DownloadRunSummary> running = run(every, all, false);
    DownloadRunSummary s = co_await running;
    co_return s;
}

QCoro::Task<DownloadRunSummary> DownloadsStore::download(QSet<QString> rowIDs) {
    const std::optional<QList<Slot>> every;
    // The set only narrows the choice: prepare still takes new rows alone, so an id of a
    // downloaded row is not fetched.
    const std::optional<QSet<QString>> only = rowIDs;
    QCoro::Task<DownloadRunSummary> running = run(every, only, false);
    DownloadRunSummary s = co_await running;
    co_return s;
}

// Parsing finishes before the first assignment, so a false result leaves the session untouched. On
// success the laps and best lap are overwritten, names only fill gaps, and the date changes only
// if it reads properly.
bool DownloadsStore::fill(DashSession& session, const std::optional<QString>& path) {
    if (!path) return false;
    XRKSession parsed;
    try {
        parsed = XRKReader::read(*path);
    } catch (...) {
        return false;
    }
    QList<qint64> numbers;
    // Pieces that are not numbers are skipped here; the count of three below then rejects a date
    // that lost one.
    for (const QString& piece : parsed.date.split(u'/', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        if (ok) numbers.append(n);
    }
    // The file gives month first and the session stores day first: "3/7/24" gives 3, 7, 24 and
    // becomes "07/03/2024", with years under 100 placed in the 2000s. The time must be 8
    // characters long, as in "14:05:09". Date and time are replaced together or not at all.
    if (numbers.size() == 3 && numbers[0] >= 1 && numbers[0] <= 12 && numbers[1] >= 1 &&
        numbers[1] <= 31 && parsed.time.size() == 8) {
        const qint64 year = numbers[2] < 100 ? numbers[2] + 2000 : numbers[2];
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%02lld/%02lld/%04lld",
                      static_cast<long long>(numbers[1]), static_cast<long long>(numbers[0]),
                      static_cast<long long>(year));
        session.date = QString::fromLatin1(buffer);
        session.time = parsed.time;
    }
    // The names the file carries, where the record has none of its own (a logger's listing gives
    // them; a file imported from a folder has only what it carries): the Database then shows
    // what the analysis reads from the same file.
    if (session.driver.isEmpty()) session.driver = parsed.driver;
    if (session.track.isEmpty()) session.track = parsed.track;
    session.laps = static_cast<qint64>(parsed.laps.size());
    if (const auto best = parsed.bestLap()) {
        session.bestLapNumber = best->number;
        // The duration is in seconds. Rounding matters because the cast alone would cut: 83.4567
        // gives 83457, not 83456.
        session.bestLapMs = static_cast<qint64>(std::round(best->duration() * 1000.0));
    } else {
        // Both are cleared so an earlier best lap cannot make hasValidLap accept a file that has
        // none.
        session.bestLapNumber.reset();
        session.bestLapMs.reset();
    }
    return true;
}

// ---- Derived views -------------------------------------------------------------------------

bool DownloadsStore::hasValidLap(const DashSession& s) { return s.bestLapMs && *s.bestLapMs > 0; }

bool DownloadsStore::includes(const DashSession& s) const {
    return m_onlyValidLaps ? hasValidLap(s) : true;
}

int DownloadsStore::newSessionCount() const {
    // Counts over the whole table, so the new-only filter of the screen does not affect it.
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                             [](const SessionRow& r) { return r.status == SessionStatus::new_; }));
}

std::optional<OverallProgress> DownloadsStore::overallProgress() const {
    if (!m_isDownloading) return std::nullopt;
    // Rows found by id through one index (the first row of an id), not a scan per id: the screen
    // asks for this on every progress step of a run over hundreds of sessions.
    QHash<QString, qsizetype> at;
    at.reserve(m_sessions.size());
    // Walking backwards lets an earlier row overwrite a later one with the same id, which leaves
    // the first row in the index.
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) at.insert(m_sessions[i].id(), i);
    QList<SessionRow> rows;
    for (const QString& id : m_runRowIDs) {
        const auto it = at.constFind(id);
        if (it != at.cend()) rows.append(m_sessions[*it]);
    }
    if (rows.isEmpty()) return std::nullopt;
    double done = 0, weights = 0;
    std::optional<int> transferring;
    int finished = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const SessionRow& r = rows[i];
        // Rows weigh by size, and sizes below 2 count as 1, so the sum cannot be zero in the
        // division. With sizes 3000 (downloaded) and 1000 (half way), the fraction is (3000 + 500)
        // / 4000 = 0.875.
        const double weight = r.session.size < 2 ? 1.0 : double(r.session.size);
        double completion = 0;
        // A failed row counts as complete; otherwise one error would keep the total from ever
        // reaching 1.
        if (r.status == SessionStatus::downloaded || r.error)
            completion = 1;
        else if (r.progress)
            completion = *r.progress;
        done += weight * completion;
        weights += weight;
        if (r.progress && !transferring) transferring = i;
        if (r.status == SessionStatus::downloaded || r.error || (r.progress && *r.progress >= 1))
            ++finished;
    }
    // The position counts from 0 and is shown from 1. With the second of three rows transferring
    // it gives 2 of 3; with all three finished and none transferring, 3 + 1 is held to 3.
    const int position = transferring ? *transferring : finished;
    const int total = int(rows.size());
    return OverallProgress{std::min(position + 1, total), total, done / weights};
}

std::optional<SessionRow> DownloadsStore::row(const QString& id) const {
    for (const SessionRow& r : m_sessions)
        if (r.id() == id) return r;
    return std::nullopt;
}

QList<double> DownloadsStore::lapTimes(const SessionRow& r) const {
    std::optional<QList<qint64>> ms;
    const auto device = m_index.devices.constFind(r.deviceID);
    if (device != m_index.devices.cend()) {
        const auto rec = device->sessions.constFind(r.session.id());
        // Times stored in the library come first, so they are available with the logger away; the
        // client is asked only when the record has none.
        if (rec != device->sessions.cend() && rec->lapTimesMs) ms = rec->lapTimesMs;
    }
    if (!ms) {
        for (const Slot& s : m_slots) {
            if (!s->info || s->info->id() != r.deviceID) continue;
            // Only clients that offer lap times can answer, and the search ends at the first slot
            // for this device whether or not it does.
            if (const auto* source = dynamic_cast<const LapTimeSource*>(s->client.get()))
                ms = source->lapTimesMs(r.session, std::nullopt);
            break;
        }
    }
    QList<double> out;
    if (ms)
        for (qint64 v : *ms) out.append(double(v) / 1000.0);
    return out;
}

QList<double> DownloadsStore::lapTimesForRowID(const QString& id) const {
    const auto r = row(id);
    return r ? lapTimes(*r) : QList<double>{};
}

std::optional<double> DownloadsStore::deltaBestLap(const QList<double>& a, const QList<double>& b) {
    if (a.isEmpty() || b.isEmpty()) return std::nullopt;
    // Negative means the first list holds the faster lap: 83.2 against 84.0 gives -0.8. An empty
    // list has no minimum, hence the check above.
    return *std::min_element(a.cbegin(), a.cend()) - *std::min_element(b.cbegin(), b.cend());
}

QList<SessionRow> DownloadsStore::chartSessions() const {
    QList<SessionRow> picked;
    for (const QString& id : m_selectedSessionIDs)
        if (const auto r = row(id)) picked.append(*r);
    if (picked.size() > 2) picked = picked.mid(0, 2);
    // Two picks are charted as they are and none gives an empty list. A single pick is paired
    // below with the best downloaded session of the same device.
    if (picked.size() != 1) return picked;
    const SessionRow& one = picked.first();
    std::optional<SessionRow> best;
    for (const SessionRow& r : m_sessions) {
        if (r.deviceID != one.deviceID || r.status != SessionStatus::downloaded ||
            r.id() == one.id())
            continue;
        // A session without a best lap counts as the slowest possible, so it is taken only when no
        // other candidate has a time. On a tie the earlier row, normally the newer session, stays.
        const qint64 v = r.session.bestLapMs.value_or(std::numeric_limits<qint64>::max());
        if (!best || v < best->session.bestLapMs.value_or(std::numeric_limits<qint64>::max()))
            best = r;
    }
    if (best) picked.append(*best);
    return picked;
}

QStringList DownloadsStore::selectAllTargets(const QList<SessionRow>& rows) {
    QStringList fresh, all;
    for (const SessionRow& r : rows) {
        all.append(r.id());
        if (r.status == SessionStatus::new_) fresh.append(r.id());
    }
    // New rows are preferred as the target. Once none is left, the whole list is offered instead,
    // so the command still has an effect.
    return fresh.isEmpty() ? all : fresh;
}

void DownloadsStore::toggleSelectAll(const QStringList& ids) {
    if (ids.isEmpty()) return;
    // A partial selection is completed first; only when every given id is already selected does
    // the command clear them. Selected ids outside the given list are kept in both cases.
    const bool allSelected = std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) {
        return m_selectedSessionIDs.contains(id);
    });
    QStringList selected;
    if (allSelected) {
        for (const QString& s : m_selectedSessionIDs)
            if (!ids.contains(s)) selected.append(s);
    } else {
        selected = m_selectedSessionIDs;
        const QStringList before = m_selectedSessionIDs;
        // Checking the growing list as well keeps an id repeated in the input from being added
        // twice.
        for (const QString& id : ids)
            if (!before.contains(id) && !selected.contains(id)) selected.append(id);
    }
    setSelectedSessionIDs(selected);
}

QCoro::Task<> DownloadsStore::toggleAutoDownload(bool on) {
    QPointer<DownloadsStore> self(this);
    setAutoDownload(on);
    // The stored setting is read again after the setter, so permissions are requested only if
    // automatic download really ended up on.
    if (!on || !m_autoDownloadEnabled) co_return;
    if (m_autoDownload)
        if (LocationAuthorizing* location = m_autoDownload->location())
            if (location->status() == LocationAuthorization::notDetermined)
                location->requestAuthorization();
    if (const std::shared_ptr<DownloadNotifier> n = notifier) {
        // The answer is not used: refusing notifications leaves automatic download on.
        const bool granted = co_await n->requestAuthorization();
        Q_UNUSED(granted);
    }
    Q_UNUSED(self);
}

}  // namespace zavora
