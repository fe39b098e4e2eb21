// Importing session files: each accepted ".xrk" or ".xrz" becomes a downloaded session of the
// pseudo device "Importados", with its file in the library tree and a record in the download
// index. Also the start-up pass that completes imported sessions whose file gave no laps.
//
// The file work (walking folders, digests, parsing, copying, inflating) runs on a worker thread
// over a copy of the index; the new records are then added to the store's index on the GUI
// thread and the index is saved once. Folders are walked for regular files only (no symbolic
// links to files or folders, no FIFOs or devices). A file is a duplicate when the library holds
// a file with the same content (SHA-256), whatever its name; a file whose name is taken in its
// day folder gets a numbered name and never replaces anything. A file that does not read as a
// session is reported "com erro" and changes nothing.
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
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
};

struct ImportOutcome {
    ImportSummary summary;
    QList<QPair<QString, DownloadRecord>> records;  // by session key, in import order
};

QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }

QString numbered(const QString& fileName, int n) {
    const int dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    return stem + QStringLiteral(" (%1)").arg(n) + ext;
}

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

ImportOutcome importWork(ImportJob job) {
    ImportOutcome out;
    ImportSummary& summary = out.summary;
    const DeviceInfo& device = DownloadsStore::importDevice();

    // 1. Gather.
    QStringList gathered;
    for (const QString& path : job.paths) {
        const QFileInfo fi(path);
        if (!fi.exists()) continue;
        if (fi.isDir()) {
            QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QFileInfo f(file);
                if (!f.isFile() || f.isSymLink()) continue;
                if (DownloadsStore::importExtensions().contains(extensionOf(file)))
                    gathered.append(file);
                else if (!f.isHidden())
                    summary.skipped.append(f.fileName());
            }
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
        if (isXRK) {
            if (!PrivateFiles::makePath(dayDir)) {
                summary.failed.insert(name, QStringLiteral("não foi possível criar ") + dayDir);
                continue;
            }
            QString target = dayDir + u'/' + name;
            for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
                target = dayDir + u'/' + numbered(name, n);
            if (!QFile::copy(path, target)) {
                summary.failed.insert(name,
                                      QStringLiteral("não foi possível copiar para ") + target);
                continue;
            }
            PrivateFiles::restrict(target);
            record.xrzPath = target;
            record.xrkPath = target;
        } else {
            const QString temp = QDir::tempPath() + u'/' +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                 QStringLiteral(".xrz");
            if (!QFile::copy(path, temp)) {
                summary.failed.insert(name, QStringLiteral("não foi possível copiar ") + name);
                continue;
            }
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
            for (const QString& f : day.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                occupied.sessions.insert(f, DownloadRecord{{}, dayDir + u'/' + f, {}, {}, {}});
                // An inflated copy of that name would be replaced by the new one's.
                if (f.endsWith(QLatin1String(".xrk"), Qt::CaseInsensitive)) {
                    const QString sibling = f.chopped(4) + QStringLiteral(".xrz");
                    occupied.sessions.insert(
                        u'>' + f, DownloadRecord{{}, dayDir + u'/' + sibling, {}, {}, {}});
                }
            }
            guard.devices.insert(QStringLiteral("\x01"), occupied);
            try {
                const StoredSession stored =
                    job.storage.store(temp, device, session, false, std::nullopt, &guard);
                record.xrzPath = stored.xrz;
                record.xrkPath = stored.xrk;
            } catch (const std::exception& e) {
                QFile::remove(temp);
                summary.failed.insert(name, errorText(e));
                continue;
            }
        }
        const QString key = completed.id();
        DeviceRecord& rec = job.index.devices[device.id()];
        if (rec.sessions.contains(key)) {
            // Same name, date, time and size but another content: keep both files, refuse the
            // record that would hide the first.
            QFile::remove(record.xrzPath);
            if (record.xrkPath && *record.xrkPath != record.xrzPath) QFile::remove(*record.xrkPath);
            summary.failed.insert(name, QStringLiteral("outra sessão já tem o mesmo nome, data, "
                                                       "hora e tamanho"));
            continue;
        }
        rec.info = device;
        rec.sessions.insert(key, record);
        library.add(record.xrzPath);
        if (record.xrkPath) library.add(*record.xrkPath);
        out.records.append({key, record});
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
    ImportJob job{paths, m_storage, m_index, m_clock->wallNow()};
    QFuture<ImportOutcome> working = QtConcurrent::run(importWork, job);
    const ImportOutcome outcome = co_await working;
    if (!self) co_return outcome.summary;
    if (!outcome.records.isEmpty()) {
        const DeviceInfo& device = importDevice();
        m_index.touch(device, job.now);
        DeviceRecord& rec = m_index.devices[device.id()];
        rec.serialFolder = false;
        rec.folder.reset();
        for (const auto& [key, record] : outcome.records) rec.sessions.insert(key, record);
        saveIndex();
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
