// Session transfers and storing: the sessions of one logger fetched one after the other under
// the watchdog, each file moved into the library on a worker thread (with its inflated copy)
// under temporary names, recorded in the download index and persisted (the row's digest read from
// the prepared file, so the record is complete before the rename), and only then renamed into
// place (SessionStorage::prepare, commit); the device folder chosen once and kept; folders
// of the older naming brought up to date. Storing counts as file work, which a quit waits for; a
// store whose record cannot be written removes its files again.
//
// Storing never removes a file another record points at: the index goes along, and a taken path
// gets a numbered name. After a failure only the failed session's index entry is put back, so an
// import or a remote change that landed meanwhile stays. A folder of the older naming is moved
// only when it is this device's own (its records point into it) and is neither one of the
// library's own names nor another device's folder.
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "devices/DeviceGoneError.h"
#include "devices/LapTimeSource.h"
#include "devices/SlowTransfer.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "library/LibraryLock.h"
#include "library/LibraryRows.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

struct StoreOutcome {
    std::optional<PreparedSession> prepared;
    QString error;
};

// The folder name another device's record gives its files.
QString recordFolder(const DeviceRecord& r) {
    if (r.folder) return *r.folder;
    QString name = SessionStorage::sanitize(r.info.folderName());
    if (r.serialFolder.value_or(false))
        name += QStringLiteral(" - ") + QString::number(r.info.serial);
    return name;
}

bool under(const QString& path, const QString& folder) {
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/');
}

// The index as the storage's guards should see it for one device: devices without files own no
// folder; a device of serial 0 shares the plain folder with the others of its name (their paths
// still count, their folder does not block).
DownloadIndex storeGuard(const DownloadIndex& index, const DeviceInfo& info,
                         const QString& folder) {
    DownloadIndex guard;
    for (auto it = index.devices.cbegin(); it != index.devices.cend(); ++it) {
        if (it.key() != info.id() && it->sessions.isEmpty()) continue;
        DeviceRecord r = it.value();
        if (it.key() != info.id() && info.serial == 0 && r.info.serial == 0 &&
            recordFolder(r).compare(folder, Qt::CaseInsensitive) == 0)
            r.folder = QStringLiteral("\x01") + it.key();
        guard.devices.insert(it.key(), r);
    }
    return guard;
}

}  // namespace

QCoro::Task<> DownloadsStore::downloadPlan(Plan plan, DownloadRunSummary& summary) {
    QPointer<DownloadsStore> self(this);
    const QString id = plan.info.id();
    setDoneDeviceIDs(m_doneDeviceIDs - QSet<QString>{id});
    upsertDevice(plan.info, ConnectionStatus::downloading, std::nullopt);
    bool interrupted = false;
    for (const SessionRow& target : plan.targets) {
        if (m_cancelRequested || m_disconnectedDeviceIDs.contains(id)) break;
        if (m_onlyValidLaps && !hasValidLap(target.session)) continue;
        const TransferOutcome outcome = co_await transferOne(plan, target, summary);
        if (!self) co_return;
        if (outcome == TransferOutcome::cancelled) break;
        if (outcome == TransferOutcome::gone) {
            interrupted = true;
            break;
        }
    }
    if (m_disconnectedDeviceIDs.contains(id)) co_return;
    if (interrupted) {
        goOffline(id, std::nullopt);
        co_return;
    }
    const bool anyNew = std::any_of(
        m_sessions.cbegin(), m_sessions.cend(),
        [&](const SessionRow& r) { return r.deviceID == id && r.status == SessionStatus::new_; });
    if (!anyNew) setDoneDeviceIDs(m_doneDeviceIDs + QSet<QString>{id});
    upsertDevice(plan.info, ConnectionStatus::connected, std::nullopt);
}

QCoro::Task<DownloadsStore::TransferOutcome> DownloadsStore::transferOne(
    Plan plan, SessionRow target, DownloadRunSummary& summary) {
    QPointer<DownloadsStore> self(this);
    const QString id = plan.info.id();
    const QString rowID = target.id();
    const DashSession session = target.session;
    const QString key = session.id();
    updateRow(rowID, [](SessionRow& r) {
        r.progress = 0.0;
        r.error.reset();
    });

    // What this session's entry and its device's folder fields were before, to undo exactly that.
    const bool deviceExisted = m_index.devices.contains(id);
    const DeviceRecord deviceBefore = m_index.devices.value(id);
    const std::optional<DownloadRecord> entryBefore =
        deviceExisted && deviceBefore.sessions.contains(key)
            ? std::optional<DownloadRecord>(deviceBefore.sessions.value(key))
            : std::nullopt;
    const auto undo = [&] {
        if (!self) return;
        noteIndexChange(id, key);
        auto device = m_index.devices.find(id);
        if (device == m_index.devices.end()) return;
        if (!deviceExisted) {
            device->sessions.remove(key);
            if (device->sessions.isEmpty()) m_index.devices.erase(device);
            return;
        }
        if (entryBefore)
            device->sessions.insert(key, *entryBefore);
        else
            device->sessions.remove(key);
        device->serialFolder = deviceBefore.serialFolder;
        device->folder = deviceBefore.folder;
    };

    // A name from the logger becomes a file name in the library only when it is one plain name.
    if (!SessionStorage::isSafeFileName(session.fileName)) {
        const QString text = DashError::invalidFileName(session.fileName).errorDescription();
        Log::download().error(session.fileName + QStringLiteral(" falhou: ") + text);
        updateRow(rowID, [text](SessionRow& r) {
            r.progress.reset();
            r.error = text;
        });
        summary.failed.insert(session.fileName, text);
        co_return TransferOutcome::failed;
    }

    // A record of this session that this version cannot read stays as it is: storing the
    // session again would write over it.
    if (hasUnreadableRecord(rowID)) {
        Log::download().error(session.fileName + QStringLiteral(" falhou: ") +
                              unreadableRecordText);
        updateRow(rowID, [](SessionRow& r) {
            r.progress.reset();
            r.error = unreadableRecordText;
        });
        summary.failed.insert(session.fileName, unreadableRecordText);
        co_return TransferOutcome::failed;
    }

    auto activity = std::make_shared<Activity>(*m_clock);
    Log::download().info(QStringLiteral("baixando ") + session.fileName + QStringLiteral(" (") +
                         QString::number(session.size) + QStringLiteral(" B)"));
    std::shared_ptr<DashClient> client = plan.slot->client;
    double total = timeouts.total(session.size);
    if (const auto* slow = dynamic_cast<const SlowTransfer*>(client.get()))
        total =
            std::max(total, double(session.size) / slow->bytesPerSecond() + timeouts.totalSlack);

    auto transfer = std::make_shared<Transfer>();
    m_transfers.insert(id, transfer);
    const auto finish = [&] {
        transfer->done.set();
        if (self && m_transfers.value(id) == transfer) m_transfers.remove(id);
    };

    DashClient::Progress progress = [activity, self, rowID](qint64 done, qint64 expected) {
        activity->mark();
        const double fraction = expected < 1 ? 0.0 : double(done) / double(expected);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, rowID, fraction] {
                if (!self) return;
                self->updateRow(rowID, [fraction](SessionRow& r) {
                    if (r.status == SessionStatus::new_ && r.progress) r.progress = fraction;
                });
            },
            Qt::QueuedConnection);
    };

    std::exception_ptr failure;
    QString file;
    bool persisted = false;  // the record went to the disk (and must leave it again on failure)
    try {
        const std::function<QCoro::Task<QString>(std::stop_token)> fetch =
            [client, session, progress](std::stop_token st) {
                return client->download(session, progress, st);
            };
        const std::stop_token stop = transfer->stop.get_token();
        QCoro::Task<QString> fetching = withDownloadWatchdog<QString>(*m_clock, timeouts.inactivity,
                                                                      total, activity, fetch, stop);
        const QString path = co_await fetching;
        file = path;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        transfer->done.set();
        if (!failure) QFile::remove(file);
        co_return TransferOutcome::cancelled;
    }

    if (!failure) {
        if (m_disconnectedDeviceIDs.contains(id)) {
            QFile::remove(file);
            updateRow(rowID, [](SessionRow& r) {
                r.progress.reset();
                r.error.reset();
            });
            finish();
            co_return TransferOutcome::cancelled;
        }
        const QString folder = chooseFolder(plan.info);
        const bool serialFolder = folder != SessionStorage::sanitize(plan.info.folderName());
        const SessionStorage storage = m_storage;
        const DownloadIndex guard = storeGuard(m_index, plan.info, folder);
        const DeviceInfo info = plan.info;
        FileWork storingWork(this);
        QFuture<StoreOutcome> storing = QtConcurrent::run([=]() -> StoreOutcome {
            try {
                return {storage.prepare(file, info, session, serialFolder, folder, &guard), {}};
            } catch (const std::exception& e) {
                return {std::nullopt, errorText(e)};
            }
        });
        const StoreOutcome outcome = co_await storing;
        if (!self) {
            // No one is left to record it: nothing of it stays in the library.
            if (outcome.prepared) SessionStorage::discard(*outcome.prepared);
            transfer->done.set();
            co_return TransferOutcome::cancelled;
        }
        if (!outcome.prepared) {
            QFile::remove(file);
            m_lock->recheck();
            failure = std::make_exception_ptr(StorageError(outcome.error));
        } else {
            const PreparedSession prepared = *outcome.prepared;
            StoredSession stored = prepared.stored;
            std::optional<QList<qint64>> laps;
            if (const auto* source = dynamic_cast<const LapTimeSource*>(client.get()))
                laps = source->lapTimesMs(
                    session, prepared.xrkReady.value_or(prepared.xrzReady));
            const QDateTime now = m_clock->wallNow();
            m_index.touch(plan.info, now);
            DeviceRecord& rec = m_index.devices[id];
            rec.serialFolder = serialFolder;
            rec.folder = folder;
            rec.sessions.insert(key, DownloadRecord{session, stored.xrz, stored.xrk, now, laps});
            noteIndexChange(id, key);
            try {
                // Attempted is enough: a write that stopped part-way is undone below as well.
                persisted = true;
                persistIndex({prepared});
                SessionStorage::reached(StoreStep::recorded);
                const StoredSession placed = SessionStorage::commit(prepared);
                if (placed != stored) {
                    // The copy could not be put in place: the record loses it.
                    m_index.devices[id].sessions[key].xrkPath = placed.xrk;
                    noteIndexChange(id, key);
                    persistIndex();
                }
            } catch (...) {
                failure = std::current_exception();
                SessionStorage::discard(prepared);
                m_lock->recheck();
            }
            if (!failure) {
                m_redownloadRowIDs.remove(rowID);
                bumpIndexRevision();
                updateRow(rowID, [](SessionRow& r) {
                    r.status = SessionStatus::downloaded;
                    r.progress.reset();
                });
                summary.downloaded.append(session.fileName);
                if (!summary.deviceNames.contains(plan.info.displayName()))
                    summary.deviceNames.append(plan.info.displayName());
                finish();
                co_return TransferOutcome::stored;
            }
        }
    }

    undo();
    if (persisted) {
        try {
            persistIndex();
        } catch (const std::exception& e) {
            Log::download().error(QStringLiteral("índice: ") + errorText(e));
        }
    }
    const bool cancelled = transfer->stop.stop_requested() || m_cancelRequested ||
                           m_disconnectedDeviceIDs.contains(id) || isCancellation(failure);
    if (cancelled) {
        updateRow(rowID, [](SessionRow& r) {
            r.progress.reset();
            r.error.reset();
        });
        finish();
        co_return TransferOutcome::cancelled;
    }
    bool gone = false;
    bool denied = false;
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceGoneError& e) {
        gone = e.deviceIsGone();
    } catch (const DashError& e) {
        denied = e.kind() == DashError::Kind::localNetworkDenied;
    } catch (...) {
    }
    if (gone) {
        Log::download().info(plan.info.displayName() + QStringLiteral(" saiu do ar durante ") +
                             session.fileName + QStringLiteral(": fila interrompida"));
        updateRow(rowID, [](SessionRow& r) {
            r.progress.reset();
            r.error.reset();
        });
        finish();
        co_return TransferOutcome::gone;
    }
    const QString text = errorText(failure);
    Log::download().error(session.fileName + QStringLiteral(" falhou: ") + text);
    if (denied && m_localNetwork != LocalNetworkState::denied)
        setLocalNetwork(LocalNetworkState::denied);
    updateRow(rowID, [text](SessionRow& r) {
        r.progress.reset();
        r.error = text;
    });
    summary.failed.insert(session.fileName, text);
    finish();
    co_return TransferOutcome::failed;
}

QString DownloadsStore::chooseFolder(const DeviceInfo& info) const {
    const QString plain = SessionStorage::sanitize(info.folderName());
    const QString serialFolder = plain + QStringLiteral(" - ") + QString::number(info.serial);
    const auto rec = m_index.devices.constFind(info.id());
    if (rec != m_index.devices.cend()) {
        if (rec->folder) return *rec->folder;
        if (rec->serialFolder) return *rec->serialFolder ? serialFolder : plain;
        if (info.serial == 0 || !rec->sessions.isEmpty()) return plain;
    } else if (info.serial == 0) {
        return plain;
    }
    QSet<QString> taken;
    const QString own = QString::number(info.serial);
    for (auto it = m_index.devices.cbegin(); it != m_index.devices.cend(); ++it) {
        if (it.key() == own || it->sessions.isEmpty()) continue;
        taken.insert(recordFolder(*it).toLower());
    }
    QString candidate = plain;
    for (int n = 1; taken.contains(candidate.toLower());) {
        ++n;
        candidate = n == 2 ? serialFolder
                           : SessionStorage::sanitize(serialFolder + u'-' + QString::number(n - 1));
    }
    return candidate;
}

void DownloadsStore::migrateFolder(const DeviceInfo& info) {
    const QString legacy = SessionStorage::sanitize(info.displayName());
    const QString plain = SessionStorage::sanitize(info.folderName());
    const QString root = QDir::cleanPath(m_storage.root());
    const QString oldDir = root + u'/' + legacy;
    const QString newDir = root + u'/' + plain;
    if (oldDir == newDir) return;
    // Never one of the library's own names ("banco", "Nuvem", "index.json", …).
    if (SessionStorage::isReservedFolderName(legacy)) return;
    // Never another device's folder, by its name or by its files.
    for (auto it = m_index.devices.cbegin(); it != m_index.devices.cend(); ++it) {
        if (it.key() == info.id()) continue;
        if (!it->sessions.isEmpty() && recordFolder(*it).compare(legacy, Qt::CaseInsensitive) == 0)
            return;
        for (const DownloadRecord& r : it->sessions)
            if (under(r.xrzPath, oldDir) || (r.xrkPath && under(*r.xrkPath, oldDir))) return;
    }
    // Only this device's own folder: its records point into it.
    const auto own = m_index.devices.constFind(info.id());
    if (own == m_index.devices.cend()) return;
    const bool ours =
        std::any_of(own->sessions.cbegin(), own->sessions.cend(),
                    [&](const DownloadRecord& r) { return under(r.xrzPath, oldDir); });
    if (!ours) return;

    m_storage.migrateLegacyFolder(info);
    if (QFileInfo::exists(oldDir) || !QFileInfo::exists(newDir)) return;
    bool changed = false;
    DeviceRecord& rec = m_index.devices[info.id()];
    const auto rewrite = [&](QString& path) {
        if (!under(path, oldDir)) return;
        path = newDir + QDir::cleanPath(path).mid(oldDir.size());
        changed = true;
    };
    for (auto it = rec.sessions.begin(); it != rec.sessions.end(); ++it) {
        rewrite(it->xrzPath);
        if (it->xrkPath) rewrite(*it->xrkPath);
        noteIndexChange(info.id(), it.key());
    }
    if (changed || m_indexDirty) saveIndex();
}

}  // namespace zavora
