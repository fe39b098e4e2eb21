// The bookkeeping of what counts as downloaded: fetching rows again, fetching the selection,
// forgetting a device's downloads and removing sessions from the library.
//
// Fetching again keeps the old record and file until the new file is stored: the rows count as
// new for the run only, so a dash that cannot be reached leaves the library as it was. Removing
// files goes through the trash and only for paths inside the library, by the same rule as a
// deletion made on another computer: a file another recorded session still uses stays, and a day
// folder left empty goes. When the trash refuses, the file, its record and its tags stay and the
// summary says why; a library that cannot record the deletion (held by another copy of the
// program, or not writable) keeps everything and says so.
#include <QFileInfo>

#include "downloads/DownloadsStore.h"
#include "platform/DesktopFiles.h"
#include "platform/SystemDesktopFiles.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Rows fetched again that did not get a new file: they are downloaded again, as before.
void settleRedownloads(DownloadsStore& store, QSet<QString>& pending, const QSet<QString>& ids) {
    for (const QString& rowID : ids) {
        if (!pending.remove(rowID)) continue;
        const auto row = store.row(rowID);
        if (!row || row->status != SessionStatus::new_) continue;
        const auto device = store.index().devices.constFind(row->deviceID);
        if (device == store.index().devices.cend()) continue;
        const auto rec = device->sessions.constFind(row->session.id());
        if (rec == device->sessions.cend() || !QFileInfo::exists(rec->xrzPath)) continue;
        store.updateRow(rowID, [](SessionRow& r) {
            r.status = SessionStatus::downloaded;
            r.progress.reset();
        });
    }
}

}  // namespace

QCoro::Task<DownloadRunSummary> DownloadsStore::redownload(QSet<QString> rowIDs) {
    if (m_isDownloading || m_autoBusy) co_return DownloadRunSummary{};
    QList<SessionRow> targets;
    for (const SessionRow& r : m_sessions)
        if (rowIDs.contains(r.id()) && r.status == SessionStatus::downloaded && !r.unreadableRecord)
            targets.append(r);
    if (targets.isEmpty()) co_return DownloadRunSummary{};
    QPointer<DownloadsStore> self(this);
    UserOperation userOperation(this);
    co_await acquireGate();
    if (!self) co_return DownloadRunSummary{};
    QSet<QString> ids;
    QSet<QString> devices;
    for (const SessionRow& t : targets) {
        ids.insert(t.id());
        devices.insert(t.deviceID);
        m_redownloadRowIDs.insert(t.id());
        updateRow(t.id(), [](SessionRow& r) {
            r.status = SessionStatus::new_;
            r.error.reset();
        });
    }
    setDoneDeviceIDs(m_doneDeviceIDs - devices);
    releaseGate();
    const std::optional<QList<Slot>> every;
    const std::optional<QSet<QString>> only = ids;
    QCoro::Task<DownloadRunSummary> running = run(every, only, false);
    DownloadRunSummary summary = co_await running;
    if (self) settleRedownloads(*this, m_redownloadRowIDs, ids);
    co_return summary;
}

QCoro::Task<DownloadRunSummary> DownloadsStore::downloadSelected(
    std::optional<QSet<QString>> within) {
    QList<SessionRow> selected = selectedRows();
    if (within) selected.removeIf([&](const SessionRow& r) { return !within->contains(r.id()); });
    if (selected.isEmpty()) co_return DownloadRunSummary{};
    if (m_isDownloading || m_autoBusy) co_return DownloadRunSummary{};
    QPointer<DownloadsStore> self(this);
    UserOperation userOperation(this);
    QSet<QString> all;
    QSet<QString> again;
    QSet<QString> devices;
    for (const SessionRow& r : selected) {
        // A session whose record this version cannot read is in the library already.
        if (r.unreadableRecord) continue;
        all.insert(r.id());
        if (r.status == SessionStatus::downloaded) {
            again.insert(r.id());
            devices.insert(r.deviceID);
        }
    }
    if (!again.isEmpty()) {
        co_await acquireGate();
        if (!self) co_return DownloadRunSummary{};
        for (const QString& id : again) {
            m_redownloadRowIDs.insert(id);
            updateRow(id, [](SessionRow& r) {
                r.status = SessionStatus::new_;
                r.error.reset();
            });
        }
        setDoneDeviceIDs(m_doneDeviceIDs - devices);
        releaseGate();
    }
    const std::optional<QList<Slot>> every;
    const std::optional<QSet<QString>> only = all;
    QCoro::Task<DownloadRunSummary> running = run(every, only, false);
    DownloadRunSummary summary = co_await running;
    if (!self) co_return summary;
    QSet<QString> fetched;
    for (const SessionRow& r : m_sessions)
        if (r.status == SessionStatus::downloaded && all.contains(r.id())) fetched.insert(r.id());
    QStringList kept;
    for (const QString& id : m_selectedSessionIDs)
        if (!fetched.contains(id)) kept.append(id);
    setSelectedSessionIDs(kept);
    settleRedownloads(*this, m_redownloadRowIDs, again);
    co_return summary;
}

RemovalSummary DownloadsStore::forgetDownloads(const QString& id, bool deleteFiles) {
    QSet<QString> ids;
    const auto device = m_index.devices.constFind(id);
    if (device != m_index.devices.cend())
        for (auto it = device->sessions.cbegin(); it != device->sessions.cend(); ++it)
            ids.insert(id + u'#' + it.key());
    return removeFromDatabase(ids, deleteFiles);
}

RemovalSummary DownloadsStore::removeFromDatabase(const QSet<QString>& ids, bool deleteFiles) {
    RemovalSummary out;
    if (ids.isEmpty() || m_isDownloading) return out;
    QStringList sorted(ids.cbegin(), ids.cend());
    sorted.sort();
    // A deletion that cannot be recorded removes nothing, files least of all.
    if (const std::optional<QString> refusal = writeRefusal()) {
        for (const QString& id : std::as_const(sorted)) out.kept.insert(id, *refusal);
        Log::download().error(QStringLiteral("remoção: ") + out.text());
        return out;
    }
    if (deleteFiles && !m_desktopFiles) m_desktopFiles = std::make_shared<SystemDesktopFiles>();
    // A file another recorded session still uses stays, whichever computer deletes.
    const QSet<QString> used = deleteFiles ? filesInUse(ids) : QSet<QString>();
    QStringList trashed;
    for (const QString& entryID : sorted) {
        const qsizetype hash = entryID.indexOf(u'#');
        if (hash < 0) continue;
        const QString deviceID = entryID.left(hash);
        const QString key = entryID.mid(hash + 1);
        auto device = m_index.devices.find(deviceID);
        if (device == m_index.devices.end() || !device->sessions.contains(key)) continue;
        const DownloadRecord record = device->sessions.value(key);
        if (deleteFiles) {
            QStringList paths{record.xrzPath};
            if (record.xrkPath && *record.xrkPath != record.xrzPath) paths << *record.xrkPath;
            std::optional<QString> refusal;
            for (const QString& p : paths) {
                if (!m_storage.resolve(p) && (QFileInfo::exists(p) || QFileInfo(p).isSymLink()))
                    refusal = QStringLiteral("arquivo fora da pasta da biblioteca: ") + p;
            }
            if (!refusal)
                for (const QString& p : trashable(record, used)) {
                    const TrashOutcome outcome = m_desktopFiles->moveToTrash(p);
                    if (!outcome.moved) {
                        refusal = outcome.error;
                        break;
                    }
                    trashed << p;
                }
            if (refusal) {
                out.kept.insert(entryID, *refusal);
                continue;
            }
        }
        device->sessions.remove(key);
        noteIndexChange(deviceID, key);
        updateRow(entryID, [](SessionRow& r) {
            r.status = SessionStatus::new_;
            r.error.reset();
        });
        setDoneDeviceIDs(m_doneDeviceIDs - QSet<QString>{deviceID});
        out.removed.append(entryID);
    }
    removeEmptyDayFolders(trashed);
    saveIndex();
    QStringList tagKeys;
    for (const QString& id : sorted)
        if (!out.kept.contains(id)) tagKeys << id;
    if (!tagKeys.isEmpty()) m_database->remove(tagKeys);
    Log::download().info(QString::number(ids.size()) +
                         QStringLiteral(" sessão(ões) removidas da Database") +
                         (deleteFiles ? QStringLiteral(" (arquivos apagados)") : QString()));
    if (!out.kept.isEmpty()) Log::download().error(QStringLiteral("remoção: ") + out.text());
    if (!out.removed.isEmpty()) emit sessionsRemoved(out.removed, false);
    return out;
}

}  // namespace zavora
