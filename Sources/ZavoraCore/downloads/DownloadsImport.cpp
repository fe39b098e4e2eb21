// Importing session files: each accepted ".xrk" or ".xrz" becomes a downloaded session of the
// pseudo device "Importados", with its file in the library tree and a record in the download
// index. Also the start-up pass that completes imported sessions whose file gave no laps.
//
// The file work (walking folders, digests, parsing, copying, inflating) runs on a worker thread
// over a copy of the index and leaves every file beside its final name, waiting for its record
// (SessionStorage::prepare); the new records are then added to the store's index on the GUI
// thread, the index is saved once, and only then are the files renamed into place. An import cut
// short (a crash, a store that went away) therefore leaves no file of a session it did not
// record. The import counts as file work, which a quit waits for. Folders are walked for regular files only (no symbolic
// links to files or folders, no FIFOs or devices). A file is a duplicate when the library holds
// a file with the same content (SHA-256), whatever its name; a file whose name is taken in its
// day folder gets a numbered name and never replaces anything. A file that does not read as a
// session is reported "com erro" and changes nothing.
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "library/LibraryLock.h"
#include "library/PrivateFiles.h"
#include "support/ZVLogger.h"

namespace zavora {

const DeviceInfo& DownloadsStore::importDevice() {
    static const DeviceInfo device{
        QStringLiteral("Importados"), 0,         QString(),    DeviceModel::unknown,
        QStringLiteral("importados"), QString(), std::nullopt, std::nullopt};
    return device;
}

const QSet<QString>& DownloadsStore::importExtensions() {
    static const QSet<QString> extensions{QStringLiteral("xrk"), QStringLiteral("xrz")};
    return extensions;
}

namespace {

const QString kUnsupported = QStringLiteral("formato não suportado (use .xrk ou .xrz)");

struct ImportJob {
    QStringList paths;
    SessionStorage storage;
    DownloadIndex index;  // a copy; grows as files are imported
    QDateTime now;
    // Entry ids whose records this version cannot read: not to be recorded over.
    QSet<QString> unreadable;
};

struct ImportOutcome {
    ImportSummary summary;
    QList<QPair<QString, DownloadRecord>> records;  // by session key, in import order
    QList<PreparedSession> files;                   // the records' files, waiting for them
};

QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }

std::optional<QByteArray> digestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return std::nullopt;
    return hash.result();
}

// The library's files by size, and their digests once asked for.
class LibraryContents {
public:
    explicit LibraryContents(const DownloadIndex& index) {
        for (const DeviceRecord& d : index.devices)
            for (const DownloadRecord& r : d.sessions) {
                add(r.xrzPath);
                if (r.xrkPath) add(*r.xrkPath);
            }
    }
    void add(const QString& path) {
        const QFileInfo fi(path);
        if (!fi.isFile()) return;
        const QString clean = QDir::cleanPath(fi.absoluteFilePath());
        if (m_known.contains(clean)) return;
        m_known.insert(clean);
        m_bySize[fi.size()].append(clean);
    }
    bool holds(qint64 size, const QByteArray& digest) {
        for (const QString& p : m_bySize.value(size)) {
            auto it = m_digests.find(p);
            if (it == m_digests.end()) it = m_digests.insert(p, digestOf(p).value_or(QByteArray()));
            if (!it->isEmpty() && *it == digest) return true;
        }
        return false;
    }

private:
    QSet<QString> m_known;
    QHash<qint64, QStringList> m_bySize;
    QHash<QString, QByteArray> m_digests;
};

// The folders a walk never enters: the library's own (its files are the library, not sessions
// to import; a walk from the home folder meets it), compared as written and through symbolic
// links.
struct WalkFence {
    QString clean, canonical;

    explicit WalkFence(const QString& root)
        : clean(QDir::cleanPath(QFileInfo(root).absoluteFilePath())),
          canonical(QFileInfo(root).canonicalFilePath()) {}
    bool holds(const QFileInfo& folder) const {
        const auto within = [](const QString& path, const QString& root) {
            return !root.isEmpty() && !path.isEmpty() &&
                   (path == root || path.startsWith(root + u'/'));
        };
        return within(QDir::cleanPath(folder.absoluteFilePath()), clean) ||
               within(folder.canonicalFilePath(), canonical);
    }
};

// Walks `folder` through all its levels for regular files (no symbolic links, FIFOs or devices),
// never entering a hidden folder (".config", ".cache", a camera's ".thumbnails") or the library's
// own folder. Session files go to `gathered`; other visible files are listed as skipped.
void walk(const QString& folder, const WalkFence& fence, QStringList& gathered,
          ImportSummary& summary) {
    if (fence.holds(QFileInfo(folder))) {
        summary.failed.insert(QFileInfo(folder).fileName(),
                              QStringLiteral("é a pasta da biblioteca"));
        return;
    }
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        const QFileInfoList entries = dir.entryInfoList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QStringList below;
        for (const QFileInfo& f : entries) {
            if (f.isSymLink()) continue;
            if (f.isDir()) {
                if (!f.isHidden() && !fence.holds(f)) below.append(f.filePath());
            } else if (f.isFile()) {
                if (DownloadsStore::importExtensions().contains(extensionOf(f.fileName())))
                    gathered.append(f.filePath());
                else if (!f.isHidden())
                    summary.skipped.append(f.fileName());
            }
        }
        pending = below + pending;  // depth first, in name order
    }
}

ImportOutcome importWork(ImportJob job) {
    ImportOutcome out;
    ImportSummary& summary = out.summary;
    const DeviceInfo& device = DownloadsStore::importDevice();

    // 1. Gather.
    QStringList gathered;
    const WalkFence fence(job.storage.root());
    for (const QString& path : job.paths) {
        const QFileInfo fi(path);
        if (!fi.exists()) continue;
        if (fi.isDir()) {
            walk(path, fence, gathered, summary);
        } else if (!DownloadsStore::importExtensions().contains(extensionOf(path))) {
            summary.failed.insert(fi.fileName(), kUnsupported);
        } else if (!fi.isFile()) {
            summary.failed.insert(fi.fileName(), QStringLiteral("não é um arquivo comum"));
        } else {
            gathered.append(path);
        }
    }
    // 2. Of an ".xrz" and an ".xrk" of the same name in the same folder, the ".xrz".
    QSet<QString> compressed;
    for (const QString& p : gathered)
        if (extensionOf(p) == QLatin1String("xrz"))
            compressed.insert(p.left(p.size() - QFileInfo(p).suffix().size() - 1));
    QStringList files;
    for (const QString& p : gathered) {
        const QString stem = p.left(p.size() - QFileInfo(p).suffix().size() - 1);
        if (extensionOf(p) == QLatin1String("xrk") && compressed.contains(stem)) continue;
        files.append(p);
    }
    // 3. By file name.
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });

    LibraryContents library(job.index);
    const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    const QString root = QDir::cleanPath(job.storage.root());
    const QString deviceFolder = SessionStorage::sanitize(device.folderName());

    for (const QString& path : files) {
        const QFileInfo fi(path);
        const QString name = fi.fileName();
        if (!fi.isReadable()) {
            summary.failed.insert(name, QStringLiteral("arquivo ilegível"));
            continue;
        }
        const qint64 size = fi.size();
        const QDateTime modified = fi.lastModified().isValid() ? fi.lastModified() : job.now;
        const auto digest = digestOf(path);
        if (!digest) {
            summary.failed.insert(name, QStringLiteral("arquivo ilegível"));
            continue;
        }
        if (library.holds(size, *digest)) {
            summary.duplicates.append(name);
            continue;
        }
        DashSession session;
        session.fileName = name;
        session.size = size;
        const QDateTime local = modified.toLocalTime();
        session.date = ptBR.toString(local.date(), QStringLiteral("dd/MM/yyyy"));
        session.time = ptBR.toString(local.time(), QStringLiteral("HH:mm:ss"));

        // A file that does not read as a session is refused before anything is written.
        DashSession completed = session;
        if (!DownloadsStore::fill(completed, path)) {
            summary.failed.insert(name, QStringLiteral("arquivo não pôde ser lido como sessão"));
            continue;
        }
        const bool isXRK = extensionOf(path) == QLatin1String("xrk");
        // An ".xrk" is filed under its own date; an ".xrz" under its modification date.
        const DashSession filed = isXRK ? completed : session;
        const QString dayDir = root + u'/' + deviceFolder + u'/' + filed.dayFolder();

        DownloadRecord record;
        record.session = completed;
        record.downloadedAt = job.now;
        PreparedSession prepared;
        if (isXRK) {
            if (!PrivateFiles::makePath(dayDir)) {
                summary.failed.insert(name, QStringLiteral("não foi possível criar ") + dayDir);
                continue;
            }
            const auto taken = [&](const QString& t) {
                return QFileInfo::exists(t) || QFileInfo(t).isSymLink() ||
                       QFileInfo::exists(t + SessionStorage::readySuffix) ||
                       std::any_of(out.files.cbegin(), out.files.cend(),
                                   [&](const PreparedSession& p) { return p.stored.xrz == t; });
            };
            QString target = dayDir + u'/' + name;
            for (int n = 2; taken(target); ++n)
                target = dayDir + u'/' + SessionStorage::numbered(name, n);
            try {
                prepared.xrzReady = SessionStorage::stage(path, target, false);
            } catch (const std::exception&) {
                summary.failed.insert(name,
                                      QStringLiteral("não foi possível copiar para ") + target);
                continue;
            }
            prepared.stored = StoredSession{target, target};
            record.xrzPath = target;
            record.xrkPath = target;
        } else {
            // Every file already in the day folder counts as taken, so the copy gets a free
            // (numbered) name instead of replacing one.
            DownloadIndex guard = job.index;
            DeviceRecord occupied{
                DeviceInfo{QString(), 0, QString(), DeviceModel::unknown, QStringLiteral("\x01"),
                           QString(), std::nullopt, std::nullopt},
                std::nullopt,
                {},
                std::nullopt,
                QStringLiteral("\x01")};
            const QDir day(dayDir);
            QStringList present = day.entryList(QDir::Files | QDir::Hidden | QDir::System);
            // Files this import prepared but has not put in place yet are taken as well.
            for (const PreparedSession& p : std::as_const(out.files)) {
                if (QFileInfo(p.stored.xrz).absolutePath() != QDir(dayDir).absolutePath())
                    continue;
                present << QFileInfo(p.stored.xrz).fileName();
                if (p.stored.xrk) present << QFileInfo(*p.stored.xrk).fileName();
            }
            for (const QString& f : std::as_const(present)) {
                const QString plain = f.endsWith(SessionStorage::readySuffix)
                                          ? f.chopped(SessionStorage::readySuffix.size())
                                          : f;
                occupied.sessions.insert(f, DownloadRecord{{}, dayDir + u'/' + plain, {}, {}, {}});
                // An inflated copy of that name would be replaced by the new one's.
                if (f.endsWith(QLatin1String(".xrk"), Qt::CaseInsensitive)) {
                    const QString sibling = f.chopped(4) + QStringLiteral(".xrz");
                    occupied.sessions.insert(
                        u'>' + f, DownloadRecord{{}, dayDir + u'/' + sibling, {}, {}, {}});
                }
            }
            guard.devices.insert(QStringLiteral("\x01"), occupied);
            try {
                prepared = job.storage.prepare(path, device, session, false, std::nullopt, &guard,
                                               false);
                record.xrzPath = prepared.stored.xrz;
                record.xrkPath = prepared.stored.xrk;
            } catch (const std::exception& e) {
                summary.failed.insert(name, errorText(e));
                continue;
            }
        }
        const QString key = completed.id();
        if (job.unreadable.contains(device.id() + u'#' + key)) {
            SessionStorage::discard(prepared);
            summary.failed.insert(name, DownloadsStore::unreadableRecordText);
            continue;
        }
        DeviceRecord& rec = job.index.devices[device.id()];
        if (rec.sessions.contains(key)) {
            // Same name, date, time and size but another content: keep the first, refuse the
            // record that would hide it.
            SessionStorage::discard(prepared);
            summary.failed.insert(name, QStringLiteral("outra sessão já tem o mesmo nome, data, "
                                                       "hora e tamanho"));
            continue;
        }
        rec.info = device;
        rec.sessions.insert(key, record);
        library.add(record.xrzPath);
        if (record.xrkPath) library.add(*record.xrkPath);
        out.records.append({key, record});
        out.files.append(prepared);
        summary.imported.append(name);
    }
    return out;
}

}  // namespace

QCoro::Task<ImportSummary> DownloadsStore::importFiles(QStringList paths) {
    QPointer<DownloadsStore> self(this);
    const std::shared_ptr<AsyncGate> gate = m_importGate;
    GateCore::Awaiter entering = gate->enter();
    GateHold turn = co_await std::move(entering);
    if (!self) co_return ImportSummary{};
    // A library that cannot take a session says so before anything is copied.
    if (const std::optional<QString> refusal = writeRefusal()) {
        ImportSummary refused;
        refused.refused = refusal;
        Log::download().error(QStringLiteral("importar: ") + refused.text());
        co_return refused;
    }
    FileWork working(this);
    QSet<QString> unreadable;
    if (m_bank)
        for (const QString& id : m_bank->unreadable.value(Collection::sessions).keys())
            unreadable.insert(id);
    ImportJob job{paths, m_storage, m_index, m_clock->wallNow(), unreadable};
    QFuture<ImportOutcome> importing = QtConcurrent::run(importWork, job);
    ImportOutcome outcome = co_await importing;
    if (!self) {
        // Nobody records them any more: their files go too.
        for (const PreparedSession& p : std::as_const(outcome.files)) SessionStorage::discard(p);
        co_return outcome.summary;
    }
    if (!outcome.records.isEmpty()) {
        const DeviceInfo& device = importDevice();
        const std::optional<DeviceRecord> deviceBefore =
            m_index.devices.contains(device.id())
                ? std::optional<DeviceRecord>(m_index.devices.value(device.id()))
                : std::nullopt;
        m_index.touch(device, job.now);
        DeviceRecord& rec = m_index.devices[device.id()];
        rec.serialFolder = false;
        rec.folder.reset();
        noteIndexChange(device.id());
        for (const auto& [key, record] : outcome.records) {
            rec.sessions.insert(key, record);
            noteIndexChange(device.id(), key);
        }
        std::optional<QString> unwritten;
        try {
            persistIndex(outcome.files);
            setIndexDirty(false);
            bumpIndexRevision();
        } catch (const std::exception& e) {
            unwritten = errorText(e);
        }
        if (unwritten) {
            m_lock->recheck();
            // Not recorded: nothing of these sessions stays, and none counts as imported.
            Log::download().error(QStringLiteral("importar: índice não gravado: ") + *unwritten);
            if (deviceBefore)
                m_index.devices.insert(device.id(), *deviceBefore);
            else
                m_index.devices.remove(device.id());
            noteIndexChange(device.id());
            for (const auto& [key, record] : outcome.records) noteIndexChange(device.id(), key);
            for (const PreparedSession& p : std::as_const(outcome.files))
                SessionStorage::discard(p);
            for (const auto& [key, record] : outcome.records) {
                outcome.summary.imported.removeOne(record.session.fileName);
                outcome.summary.failed.insert(
                    record.session.fileName,
                    QStringLiteral("não foi gravada na biblioteca: ") + *unwritten);
            }
            // Rows a write stopped part-way left go again.
            saveIndex();
            Log::download().info(QStringLiteral("importar: ") + outcome.summary.text());
            co_return outcome.summary;
        }
        SessionStorage::reached(StoreStep::recorded);
        for (qsizetype i = 0; i < outcome.files.size(); ++i) {
            try {
                const StoredSession placed = SessionStorage::commit(outcome.files[i]);
                if (placed.xrk != outcome.records[i].second.xrkPath) {
                    m_index.devices[device.id()].sessions[outcome.records[i].first].xrkPath =
                        placed.xrk;
                    noteIndexChange(device.id(), outcome.records[i].first);
                    saveIndex();
                }
            } catch (const std::exception& e) {
                m_lock->recheck();
                // The record would point at nothing: it goes again.
                m_index.devices[device.id()].sessions.remove(outcome.records[i].first);
                noteIndexChange(device.id(), outcome.records[i].first);
                saveIndex();
                outcome.summary.imported.removeOne(outcome.records[i].second.session.fileName);
                outcome.summary.failed.insert(outcome.records[i].second.session.fileName,
                                              errorText(e));
            }
        }
    }
    Log::download().info(QStringLiteral("importar: ") + outcome.summary.text());
    co_return outcome.summary;
}

void DownloadsStore::refreshImported() {
    const QString deviceID = importDevice().id();
    const auto device = m_index.devices.constFind(deviceID);
    if (device == m_index.devices.cend()) return;
    const QMap<QString, DownloadRecord> sessions = device->sessions;
    bool changed = false;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (it->session.laps != 0 || !it->xrkPath) continue;
        const auto resolved = m_storage.resolve(*it->xrkPath);
        if (!resolved) continue;
        DownloadRecord copy = it.value();
        if (!fill(copy.session, *resolved) || copy.session.laps <= 0) continue;
        DeviceRecord& rec = m_index.devices[deviceID];
        rec.sessions.remove(it.key());
        const QString newKey = copy.session.id();
        rec.sessions.insert(newKey, copy);
        noteIndexChange(deviceID, it.key());
        noteIndexChange(deviceID, newKey);
        const QString oldTag = deviceID + u'#' + it.key();
        const auto tags = m_database->tags().constFind(oldTag);
        if (tags != m_database->tags().cend() && newKey != it.key()) {
            const SessionTags moved = tags.value();
            m_database->remove({oldTag});
            m_database->update({deviceID + u'#' + newKey}, [moved](SessionTags& t) { t = moved; });
        }
        changed = true;
    }
    if (changed) {
        saveIndex();
        m_database->save();
    }
}

}  // namespace zavora
