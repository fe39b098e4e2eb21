// The store's start-up, its observed state with the setter rule, the known-devices file, the
// download index's persistence and reload, the library views, device names and card texts.
//
// The known-devices file is read element by element: an element that does not decode is kept as
// it was read and written back with the next save, so one damaged entry neither empties the list
// nor is lost. The download index is written only when something real changed; the last-seen
// time of a listed device is kept in memory and goes out with the next real change.
#include "downloads/DownloadsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "cloud/CloudSync.h"
#include "downloads/DashNames.h"
#include "downloads/ErrorText.h"
#include "library/LibraryLock.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "library/PrivateFiles.h"
#include "platform/DesktopFiles.h"
#include "platform/SystemDesktopFiles.h"
#include "support/MemoryPasswordStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

QString knownFile(const SessionStorage& storage) {
    return QDir::cleanPath(storage.root()) + QStringLiteral("/dispositivos.json");
}

bool usableIdentity(const DeviceInfo& info) {
    return info.serial != 0 || (!info.name.isEmpty() && !DashNames::isIPLike(info.name));
}

}  // namespace

QString RemovalSummary::text() const {
    if (kept.isEmpty()) return {};
    QStringList reasons;
    for (const QString& r : kept) reasons << r;
    reasons.removeDuplicates();
    const QString head = kept.size() == 1 ? QStringLiteral("1 sessão não foi removida: ")
                                          : QString::number(kept.size()) +
                                                QStringLiteral(" sessões não foram removidas: ");
    return head + reasons.join(QStringLiteral("; "));
}

DownloadsStore::DownloadsStore(SessionStorage storage, Clients clients)
    : DownloadsStore(std::move(storage), std::move(clients), Options{}, nullptr) {}

DownloadsStore::DownloadsStore(SessionStorage storage, Clients clients, Options options,
                               QObject* parent)
    : QObject(parent),
      m_storage(std::move(storage)),
      m_clock(options.clock ? options.clock : &Clock::system()),
      m_desktopFiles(std::move(options.desktopFiles)),
      m_lock(std::make_unique<LibraryLock>(m_storage.cleanRoot())) {
    // Only the window that holds the library settles what interrupted stores left: in another
    // window's library they are that window's stores in flight.
    const bool holder = m_lock->lastState() == LibraryLock::State::held;
    // The folders are searched for what interrupted stores left while the database is read; the
    // files found are settled once the index says which sessions are recorded.
    QFuture<QStringList> leftovers;
    if (holder) leftovers = QtConcurrent::run([storage = m_storage] { return storage.leftovers(); });
    // The record database of the library, and the index from it (else from "index.json").
    std::shared_ptr<LibraryBank> opened;
    if (options.bank) {
        opened = *options.bank;
    } else {
        opened = LocalDatabaseBank::open(m_storage);
    }
    // The library's content is read on another thread, through a bank of its own over the same
    // database, while the index is read here (when the database takes two readers at once).
    std::shared_ptr<LibraryBank> contentBank = opened;
    struct Content {
        std::optional<LibraryFile> file;
        std::exception_ptr failure;
    };
    std::optional<QFuture<Content>> content;
    if (std::shared_ptr<LibraryBank> view = opened ? opened->concurrentView() : nullptr) {
        contentBank = view;
        content = QtConcurrent::run([view] {
            Content out;
            try {
                out.file = LibraryRows::loadDatabase(*view);
            } catch (...) {
                out.failure = std::current_exception();
            }
            return out;
        });
    }
    if (opened) {
        try {
            m_index = LibraryRows::loadIndex(*opened, m_storage);
            m_bank = opened;
        } catch (const std::exception& e) {
            Log::download().error(
                QStringLiteral("banco local: índice ilegível, usando index.json (") + errorText(e) +
                u')');
        }
    }
    if (!m_bank) m_index = DownloadIndex::load(m_storage.indexURL());
    if (content) {
        m_database = std::make_unique<SessionDatabase>(m_storage, contentBank, [&content] {
            Content read = content->result();
            if (read.failure) std::rethrow_exception(read.failure);
            return *std::move(read.file);
        });
    } else {
        m_database = std::make_unique<SessionDatabase>(m_storage, opened);
    }
    // Edits and sync cycles write in the library folder: only while this window holds it.
    const auto notHolding = [this]() -> std::optional<QString> {
        if (holdsLibrary()) return std::nullopt;
        return writeRefusal();
    };
    m_database->setWriteRefusal(notHolding);
    // The sync driver works on the record database client itself (the one the bank wraps).
    if (options.sync && m_bank && dynamic_cast<LocalDatabaseBank*>(m_bank.get())) {
        if (auto db = LocalDatabase::openOrLog(m_storage.root())) {
            m_cloud = std::make_unique<CloudSync>(db, m_storage.root(), std::nullopt,
                                                  std::make_shared<MemoryPasswordStore>(), m_clock);
            m_cloud->libraryRefusal = notHolding;
            QPointer<DownloadsStore> self(this);
            m_cloud->onRemoteChange = [self] {
                if (self) self->reloadFromBank();
            };
        }
    }

    for (const auto& client : clients)
        m_slots.append(std::make_shared<ClientSlot>(ClientSlot{client, {}, {}}));

    loadKnown();
    QList<DeviceEntry> cards;
    for (const KnownDevice& k : m_known)
        cards.append(DeviceEntry{k.info, ConnectionStatus::offline, std::nullopt});
    m_devices = cards;

    m_gate.onFree = [this] {
        if (m_localNetworkRecheck) scheduleLocalNetworkRecheck();
    };
    if (holder) {
        recoverInterruptedStores(leftovers.result());
        refreshImported();
    } else if (const std::optional<QString> refusal = writeRefusal()) {
        Log::download().info(QStringLiteral("biblioteca só para leitura nesta janela: ") + *refusal);
    }
    mayUseLoggers();
}

bool DownloadsStore::holdsLibrary() const { return m_lock->state() == LibraryLock::State::held; }

bool DownloadsStore::mayUseLoggers() {
    std::optional<QString> refusal;
    if (!holdsLibrary()) refusal = writeRefusal().value_or(libraryInUseText);
    if (refusal != m_loggerRefusal)
        Log::net().info(refusal ? QStringLiteral("dispositivos não procurados nesta janela: ") +
                                      *refusal
                                : QStringLiteral("dispositivos procurados de novo nesta janela"));
    assign(m_loggerRefusal, refusal, &DownloadsStore::loggerRefusalChanged);
    return !refusal;
}

void DownloadsStore::startCompletingDigests() {
    // Rows recorded without the digest of their file (a store cut short between its record and
    // its rename, or one made by an older version that hashed before the rename) get it, with
    // their file row, so that the sync uploads the file. Only recorded sessions are completed.
    if (!m_bank || completingDigests() || !holdsLibrary()) return;
    const QList<LibraryRows::MissingDigest> missing =
        LibraryRows::missingDigests(m_index, *m_bank, m_storage);
    if (missing.isEmpty()) return;
    for (const LibraryRows::MissingDigest& m : missing) m_digestsLater.insert(m.cacheKey);
    Log::download().info(QStringLiteral("banco local: completando resumos de arquivos"));
    completeDigests(missing);
}

void DownloadsStore::completeDigests(const QList<LibraryRows::MissingDigest>& missing) {
    using Found = QList<QPair<QString, FileDigest>>;
    const std::stop_token stop = m_digestsStop.get_token();
    // The files are hashed on the thread pool; the result always comes back through the event
    // loop (a watcher posts its end even when the work ended before it was watched), so the
    // caller returns before any row changes.
    auto* hashing = new QFutureWatcher<Found>(this);
    QObject::connect(hashing, &QFutureWatcherBase::finished, this, [this, hashing, stop, missing] {
        hashing->deleteLater();
        if (stop.stop_requested() || !m_bank) return;
        for (const auto& [key, digest] : hashing->result()) m_bank->seedHash(key, digest);
        m_digestsLater.clear();
        for (const LibraryRows::MissingDigest& m : missing) m_indexChanges.sessions.insert(m.id);
        saveIndex();
    });
    hashing->setFuture(QtConcurrent::run([missing, stop, storage = m_storage] {
        Found out;
        for (const LibraryRows::MissingDigest& m : missing) {
            if (stop.stop_requested()) break;
            if (const auto digest = LibraryRows::digestOf(m, storage))
                out.append({m.cacheKey, *digest});
        }
        return out;
    }));
}

void DownloadsStore::recoverInterruptedStores(const QStringList& leftovers) {
    // A file waiting for its record is put in place only when the record exists: a store cut
    // short before its record, or a session whose record went meanwhile (deleted here or on
    // another computer), leaves nothing behind.
    // The recorded paths are compared as text; only a file about to be put in place has its real
    // path checked (a symlink must not lead out of the library), not every file of the library.
    QSet<QString> recorded;
    for (const DeviceRecord& device : std::as_const(m_index.devices)) {
        for (const DownloadRecord& r : device.sessions) {
            if (const auto p = m_storage.inside(r.xrzPath)) recorded.insert(*p);
            if (r.xrkPath)
                if (const auto p = m_storage.inside(*r.xrkPath)) recorded.insert(*p);
        }
    }
    const Recovery done = SessionStorage::recover(leftovers, [&](const QString& path) {
        const auto resolved = m_storage.resolve(path);
        return resolved && recorded.contains(*resolved);
    });
    if (done.finished > 0 || done.removed > 0)
        Log::download().info(QStringLiteral("gravações interrompidas: ") +
                             QString::number(done.finished) + QStringLiteral(" concluída(s), ") +
                             QString::number(done.removed) +
                             QStringLiteral(" arquivo(s) temporário(s) removido(s)"));
    // A day folder an interrupted store made and left with nothing in it goes too.
    removeEmptyDayFolders(leftovers);
}

DownloadsStore::~DownloadsStore() {
    m_digestsStop.request_stop();
    if (m_searchStop) m_searchStop->request_stop();
    if (m_cloud) m_cloud->stop();
    m_gate.onFree = nullptr;
    // A PIN prompt still waiting gets no answer; its client gives up.
    if (m_alfanoPinRequest) finishPin(m_alfanoPinRequest->requestID, std::nullopt);
}

void DownloadsStore::setAutoDownloadCoordinator(std::unique_ptr<AutoDownloadCoordinator> c) {
    if (m_autoDownload) m_autoDownload->stop();
    m_autoDownload = std::move(c);
}

// ---- The setter rule ---------------------------------------------------------------------

void DownloadsStore::setDevices(const QList<DeviceEntry>& v) {
    assign(m_devices, v, &DownloadsStore::devicesChanged);
}
void DownloadsStore::setSessions(const QList<SessionRow>& v) {
    assign(m_sessions, v, &DownloadsStore::sessionsChanged);
}
void DownloadsStore::setIsDownloading(bool v) {
    assign(m_isDownloading, v, &DownloadsStore::isDownloadingChanged);
}
void DownloadsStore::setIsRefreshing(bool v) {
    assign(m_isRefreshing, v, &DownloadsStore::isRefreshingChanged);
}
void DownloadsStore::setHasSearched(bool v) {
    assign(m_hasSearched, v, &DownloadsStore::hasSearchedChanged);
}
void DownloadsStore::setDoneDeviceIDs(const QSet<QString>& v) {
    assign(m_doneDeviceIDs, v, &DownloadsStore::doneDeviceIDsChanged);
}
void DownloadsStore::setRunRowIDs(const QStringList& v) {
    assign(m_runRowIDs, v, &DownloadsStore::runRowIDsChanged);
}
void DownloadsStore::setLocalNetwork(LocalNetworkState v) {
    assign(m_localNetwork, v, &DownloadsStore::localNetworkChanged);
}
void DownloadsStore::setListingError(const std::optional<QString>& v) {
    assign(m_listingError, v, &DownloadsStore::listingErrorChanged);
}
void DownloadsStore::setDashNotFound(bool v) {
    assign(m_dashNotFound, v, &DownloadsStore::dashNotFoundChanged);
}
void DownloadsStore::setAutoBusy(bool v) {
    assign(m_autoBusy, v, &DownloadsStore::autoBusyChanged);
}
void DownloadsStore::setIndexDirty(bool v) {
    assign(m_indexDirty, v, &DownloadsStore::indexDirtyChanged);
}
void DownloadsStore::setCancelRequested(bool v) {
    assign(m_cancelRequested, v, &DownloadsStore::cancelRequestedChanged);
}
void DownloadsStore::setAutoActivity(AutoDownloadActivity v) {
    assign(m_autoActivity, v, &DownloadsStore::autoActivityChanged);
}
void DownloadsStore::setOnlyNew(bool v) { assign(m_onlyNew, v, &DownloadsStore::onlyNewChanged); }
void DownloadsStore::setOnlyValidLaps(bool v) {
    assign(m_onlyValidLaps, v, &DownloadsStore::onlyValidLapsChanged);
    const auto lists = m_rawLists;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) replaceRows(it.key(), it.value());
}
void DownloadsStore::setNearbyNetworks(const QList<WiFiNetwork>& v) {
    assign(m_nearbyNetworks, v, &DownloadsStore::nearbyNetworksChanged);
}
void DownloadsStore::setConnectingDeviceID(const std::optional<QString>& v) {
    assign(m_connectingDeviceID, v, &DownloadsStore::connectingDeviceIDChanged);
}
void DownloadsStore::setDisconnectingDeviceID(const std::optional<QString>& v) {
    assign(m_disconnectingDeviceID, v, &DownloadsStore::disconnectingDeviceIDChanged);
}
void DownloadsStore::setPasswordRequest(const std::optional<AvailableDash>& v) {
    if (v) {
        m_passwordRequest = v;
        ++m_passwordRequestID;
        emit passwordRequestChanged();
    } else if (m_passwordRequest) {
        m_passwordRequest.reset();
        emit passwordRequestChanged();
    }
}
void DownloadsStore::setPasswordRejected(bool v) {
    assign(m_passwordRejected, v, &DownloadsStore::passwordRejectedChanged);
}
void DownloadsStore::setDisconnectedDeviceIDs(const QSet<QString>& v) {
    assign(m_disconnectedDeviceIDs, v, &DownloadsStore::disconnectedDeviceIDsChanged);
}
void DownloadsStore::setSelectedSessionIDs(const QStringList& v) {
    assign(m_selectedSessionIDs, v, &DownloadsStore::selectedSessionIDsChanged);
}
void DownloadsStore::setKnown(const QList<KnownDevice>& v) {
    assign(m_known, v, &DownloadsStore::knownChanged);
}
void DownloadsStore::setDisconnectWhenDone(bool v) {
    assign(m_disconnectWhenDone, v, &DownloadsStore::disconnectWhenDoneChanged);
}

void DownloadsStore::bumpIndexRevision() {
    ++m_indexRevision;
    m_database->invalidateFiles();
    emit indexRevisionChanged();
}

// ---- Known devices -----------------------------------------------------------------------

void DownloadsStore::loadKnown() {
    QFile f(knownFile(m_storage));
    if (!f.open(QIODevice::ReadOnly)) return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // Not a list at all: nothing to keep element by element. The file stays as it is until
        // the next change of the list writes a new one.
        return;
    }
    QList<KnownDevice> kept;
    for (const QJsonValue& element : doc.array()) {
        const auto device = KnownDevice::fromJson(element);
        if (!device) {
            m_knownUnreadable.append(element);
            continue;
        }
        if (usableIdentity(device->info)) kept.append(*device);
    }
    m_known = kept;
}

void DownloadsStore::saveKnown() {
    // A window that does not hold the library keeps its list in memory.
    if (!holdsLibrary()) return;
    QJsonArray array;
    for (const KnownDevice& k : m_known) array.append(k.toJson());
    for (const QJsonValue& raw : m_knownUnreadable) array.append(raw);
    QSaveFile out(knownFile(m_storage));
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::kFile) ||
        out.write(bytes) != bytes.size() || !out.commit())
        m_lock->recheck();
}

// ---- The download index ------------------------------------------------------------------

void DownloadsStore::noteIndexChange(const QString& deviceID,
                                     const std::optional<QString>& sessionKey) {
    m_indexChanges.device(deviceID);
    if (sessionKey) m_indexChanges.session(deviceID, *sessionKey);
}

void DownloadsStore::persistIndex(const QList<PreparedSession>& staged) {
    if (m_bank)
        LibraryRows::save(m_index, *m_bank, m_storage, m_indexChanges, staged, m_digestsLater);
    else
        m_index.save(m_storage.indexURL());
    m_indexChanges.clear();
}

void DownloadsStore::saveIndex(const QList<PreparedSession>& staged) {
    try {
        persistIndex(staged);
    } catch (const std::exception& e) {
        Log::download().error(QStringLiteral("índice não gravado: ") + errorText(e));
        setIndexDirty(true);
        return;
    }
    setIndexDirty(false);
    bumpIndexRevision();
}

std::optional<QString> DownloadsStore::writeRefusal() const {
    switch (m_lock->state()) {
        case LibraryLock::State::held:
            break;
        case LibraryLock::State::heldElsewhere:
            return libraryInUseText;
        case LibraryLock::State::unwritable:
            return libraryFolderRefusalStart + m_storage.cleanRoot() +
                   QStringLiteral("). Verifique se ela existe e se você pode gravar nela.");
    }
    if (m_bank) {
        try {
            m_bank->checkWritable();
        } catch (const BankFailure& f) {
            const QString text = errorText(f);
            if (text == libraryInUseText) return text;
            return QStringLiteral("A biblioteca não aceita gravação agora (") + f.message +
                   QStringLiteral("). Nada foi gravado.");
        }
    }
    return std::nullopt;
}

bool DownloadsStore::hasUnreadableRecord(const QString& entryID) const {
    return m_bank && m_bank->unreadable.value(Collection::sessions).contains(entryID);
}

void DownloadsStore::reloadFromBank() {
    if (!m_bank) return;
    if (m_indexDirty) saveIndex();
    const QList<DatabaseEntry> entriesBefore = databaseEntries();
    QStringList removed;
    try {
        DownloadIndex fresh = LibraryRows::loadIndex(*m_bank, m_storage);
        QStringList lastSeenKept;
        // Last-seen times noted since the last write are this computer's knowledge: keep them.
        for (auto it = fresh.devices.begin(); it != fresh.devices.end(); ++it) {
            const auto mine = m_index.devices.constFind(it.key());
            if (mine != m_index.devices.cend() && mine->lastSeen &&
                (!it->lastSeen || *it->lastSeen < *mine->lastSeen)) {
                it->lastSeen = mine->lastSeen;
                lastSeenKept.append(it.key());
            }
        }
        // Records this computer could not write stay unknown to the database: what they name is
        // not taken for a deletion made elsewhere.
        const bool written = !m_indexDirty;
        const DownloadIndex before = std::exchange(m_index, fresh);
        // The rows are the database's now, but for the last-seen times kept.
        m_indexChanges.clear();
        for (const QString& key : std::as_const(lastSeenKept)) noteIndexChange(key);
        ++m_bankGeneration;
        if (written) removed = trashFilesOfRemovedSessions(before);
        bumpIndexRevision();
        // A row that came without the digest of a file this computer holds (written by a
        // computer without the file, or by an older version) gets it again now, and the sync
        // then uploads the file, without waiting for an unrelated write.
        startCompletingDigests();
    } catch (const std::exception& e) {
        Log::download().error(QStringLiteral("banco local: índice ilegível ao recarregar (") +
                              errorText(e) + u')');
    }
    m_database->reloadFromBank();
    // Registry entries adopted for names the remote change took away (a tag that lost a conflict)
    // go with them: after a sync the registries and their counts agree with the sessions.
    m_database->dropAbandoned(entriesBefore, databaseEntries());
    if (!removed.isEmpty()) emit sessionsRemoved(removed, true);
}

QStringList DownloadsStore::trashFilesOfRemovedSessions(const DownloadIndex& before) {
    // Only a deletion the record database holds removes a session here: one whose record is
    // still listed but no longer reads (a newer version's shape, a damaged record) is left as it
    // is, files and all. The files of sessions deleted on another computer leave this library
    // by the rule of a deletion here.
    const QHash<QString, QString> unreadable = m_bank->unreadable.value(Collection::sessions);
    QStringList removed;
    QList<DownloadRecord> records;
    for (auto device = before.devices.cbegin(); device != before.devices.cend(); ++device) {
        const auto now = m_index.devices.constFind(device.key());
        for (auto it = device->sessions.cbegin(); it != device->sessions.cend(); ++it) {
            if (now != m_index.devices.cend() && now->sessions.contains(it.key())) continue;
            const QString id = device.key() + u'#' + it.key();
            if (unreadable.contains(id)) continue;
            removed << id;
            records << it.value();
        }
    }
    const QSet<QString> used = filesInUse({});
    QStringList gone;
    QSet<QString> seen;
    for (const DownloadRecord& r : std::as_const(records))
        for (const QString& path : trashable(r, used))
            if (!seen.contains(path)) {
                seen.insert(path);
                gone << path;
            }
    // Files are the holder's to move: another window leaves them to it.
    if (gone.isEmpty() || !holdsLibrary()) return removed;
    if (!m_desktopFiles) m_desktopFiles = std::make_shared<SystemDesktopFiles>();
    QStringList moved;
    for (const QString& path : std::as_const(gone)) {
        const TrashOutcome outcome = m_desktopFiles->moveToTrash(path);
        if (outcome.moved) {
            moved << path;
            Log::download().info(QStringLiteral("sessão excluída em outro computador: ") + path +
                                 QStringLiteral(" foi para a lixeira"));
        } else {
            Log::download().error(QStringLiteral("sessão excluída em outro computador: ") + path +
                                  QStringLiteral(" ficou (") + outcome.error + u')');
        }
    }
    removeEmptyDayFolders(moved);
    return removed;
}

QSet<QString> DownloadsStore::filesInUse(const QSet<QString>& leaving) const {
    QSet<QString> used;
    for (auto device = m_index.devices.cbegin(); device != m_index.devices.cend(); ++device)
        for (auto it = device->sessions.cbegin(); it != device->sessions.cend(); ++it) {
            if (!leaving.isEmpty() && leaving.contains(device.key() + u'#' + it.key())) continue;
            if (const auto p = m_storage.inside(it->xrzPath)) used.insert(*p);
            if (it->xrkPath)
                if (const auto p = m_storage.inside(*it->xrkPath)) used.insert(*p);
        }
    return used;
}

QStringList DownloadsStore::trashable(const DownloadRecord& record,
                                      const QSet<QString>& used) const {
    QStringList paths{record.xrzPath};
    if (record.xrkPath && *record.xrkPath != record.xrzPath) paths << *record.xrkPath;
    QStringList out;
    for (const QString& p : std::as_const(paths)) {
        const auto clean = m_storage.inside(p);
        const auto resolved = m_storage.resolve(p);
        if (!clean || !resolved || used.contains(*clean) || out.contains(*resolved)) continue;
        if (QFileInfo(*resolved).isFile()) out << *resolved;
    }
    return out;
}

void DownloadsStore::removeEmptyDayFolders(const QStringList& trashed) {
    // Only a day folder (a folder of a device folder) inside the library, and only when nothing
    // at all is left in it; the device folders, the root and anything outside stay.
    const QString root = m_storage.cleanRoot();
    QSet<QString> folders;
    for (const QString& path : trashed) folders.insert(QFileInfo(path).absolutePath());
    for (const QString& folder : std::as_const(folders)) {
        const auto inside = m_storage.resolve(folder);
        if (!inside || *inside != QDir::cleanPath(folder)) continue;
        const QString relative = QDir(root).relativeFilePath(*inside);
        if (relative.startsWith(QLatin1String("..")) || relative.count(u'/') != 1) continue;
        QDir dir(*inside);
        if (!dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            continue;
        if (QDir().rmdir(*inside))
            Log::download().info(QStringLiteral("pasta vazia removida: ") + *inside);
    }
}

// ---- Library views -----------------------------------------------------------------------

QList<DatabaseEntry> DownloadsStore::databaseEntries() const {
    // Every read looks at the disk again: a file removed behind the library's back shows.
    m_database->invalidateFiles();
    QMap<QString, QString> names;
    for (auto it = m_index.devices.cbegin(); it != m_index.devices.cend(); ++it)
        names.insert(it.key(), titleOfDeviceID(it.key()));
    return m_database->entries(m_index, names);
}

QList<DatabaseEntry> DownloadsStore::databaseEntries(const QSet<QString>& ids) const {
    DownloadIndex named;
    QMap<QString, QString> names;
    for (auto device = m_index.devices.cbegin(); device != m_index.devices.cend(); ++device)
        for (auto it = device->sessions.cbegin(); it != device->sessions.cend(); ++it) {
            if (!ids.contains(device.key() + u'#' + it->session.id())) continue;
            DeviceRecord& copy = named.devices[device.key()];
            copy.info = device->info;
            copy.sessions.insert(it.key(), it.value());
            names.insert(device.key(), titleOfDeviceID(device.key()));
        }
    m_database->invalidateFiles();
    return m_database->entries(named, names);
}

// ---- Device names ------------------------------------------------------------------------

std::optional<QString> DownloadsStore::alias(const QString& id) const {
    for (const KnownDevice& k : m_known)
        if (k.info.id() == id) return k.alias;
    return std::nullopt;
}

QString DownloadsStore::title(const DeviceEntry& entry) const {
    if (const auto a = alias(entry.info.id())) return *a;
    return entry.info.title();
}

QString DownloadsStore::titleOfDeviceID(const QString& id) const {
    if (const auto a = alias(id)) return *a;
    for (const DeviceEntry& d : m_devices)
        if (d.info.id() == id) return d.info.title();
    const auto rec = m_index.devices.constFind(id);
    if (rec != m_index.devices.cend()) return rec->info.title();
    return id;
}

void DownloadsStore::rename(const QString& id, const std::optional<QString>& newAlias) {
    std::optional<QString> value;
    if (newAlias) {
        const QString trimmed = newAlias->trimmed();
        if (!trimmed.isEmpty()) value = trimmed;
    }
    QList<KnownDevice> known = m_known;
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const KnownDevice& k) { return k.info.id() == id; });
    if (it != known.end()) {
        it->alias = value;
    } else {
        std::optional<DeviceInfo> info;
        for (const DeviceEntry& d : m_devices)
            if (d.info.id() == id) {
                info = d.info;
                break;
            }
        if (!info) {
            const auto rec = m_index.devices.constFind(id);
            if (rec != m_index.devices.cend()) info = rec->info;
        }
        if (!info) return;
        known.append(KnownDevice{*info, std::nullopt, value});
    }
    setKnown(known);
    Log::net().info(QStringLiteral("dispositivo ") + id + QStringLiteral(" renomeado"));
    saveKnown();
}

// ---- Card texts --------------------------------------------------------------------------

DeviceCardStatus DownloadsStore::cardStatus(const DeviceEntry& entry) const {
    if (m_disconnectingDeviceID && *m_disconnectingDeviceID == entry.id())
        return {QStringLiteral("Desconectando..."), CardButton::disconnecting};
    switch (DeviceState::Case(state(entry))) {
        case DeviceState::searching:
        case DeviceState::offline:
            if (!isAvailable(entry)) return {QStringLiteral("Offline"), CardButton::none};
            return {QStringLiteral("Disponível"),
                    m_autoDownloadEnabled ? CardButton::none : CardButton::connect};
        case DeviceState::connecting:
            return {QStringLiteral("Conectando..."), CardButton::connecting};
        case DeviceState::connected:
            return {QStringLiteral("Conectado"), CardButton::disconnect};
        case DeviceState::downloading:
            return {QStringLiteral("Baixando"), CardButton::disconnect};
        case DeviceState::done:
            return {QStringLiteral("Concluído"), CardButton::disconnect};
    }
    return {QStringLiteral("Offline"), CardButton::none};
}

DeviceCardStatus DownloadsStore::cardStatus(const AvailableDash& dash) const {
    if (m_connectingDeviceID && *m_connectingDeviceID == dash.id)
        return {QStringLiteral("Conectando..."), CardButton::connecting};
    return {QStringLiteral("Disponível"),
            m_autoDownloadEnabled ? CardButton::none : CardButton::connect};
}

}  // namespace zavora
