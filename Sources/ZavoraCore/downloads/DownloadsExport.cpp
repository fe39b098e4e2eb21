// Exporting session files into a folder the user chose: which of them would collide with files
// already there, and the copies themselves (on a worker thread), each replacing the colliding
// file or written beside it with a number, its modification date set to the session's start.
// Only files inside the library are read; the library's own files never count as conflicts.
// Names and paths are compared exactly, as the file system does (Linux file systems tell "A.xrk"
// from "a.xrk"), and a taken name is numbered by the library's one rule ("x 2.xrk").
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include "downloads/DownloadsStore.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// The uncompressed file when it is on disk, else the compressed one (inside the library only).
std::optional<QString> exportSource(const DatabaseEntry& entry) {
    if (const auto xrk = entry.xrkURL(); xrk && !xrk->isEmpty() && QFileInfo(*xrk).isFile())
        return *xrk;
    const QString xrz = entry.xrzURL();
    if (!xrz.isEmpty() && QFileInfo(xrz).isFile()) return xrz;
    return std::nullopt;
}

QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

struct ExportJob {
    QString id;        // the session's library key
    QString fileName;  // the session's, for failures
    std::optional<QString> source;
    std::optional<QDateTime> start;
};

ExportResult exportWork(QList<ExportJob> jobs, QString folder, QSet<QString> replace) {
    ExportResult out;
    for (const ExportJob& job : jobs) {
        const auto fail = [&](const QString& message) {
            out.failed.insert(job.fileName, message);
            out.failedByID.insert(job.id, message);
        };
        if (!job.source) {
            fail(QStringLiteral("arquivo não encontrado no disco"));
            continue;
        }
        const QFileInfo source(*job.source);
        const QString name = source.fileName();
        const QString target = folder + u'/' + name;
        QString destination = target;
        if (replace.remove(name)) {
            const QString temp =
                folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            const bool copied = QFile::copy(*job.source, temp);
            const bool replaced = copied && std::rename(QFile::encodeName(temp).constData(),
                                                        QFile::encodeName(target).constData()) == 0;
            QFile::remove(temp);
            if (!replaced) {
                fail(QStringLiteral("não foi possível substituir ") + name);
                continue;
            }
        } else {
            for (int n = 2; QFileInfo::exists(destination) || QFileInfo(destination).isSymLink();
                 ++n)
                destination = folder + u'/' + SessionStorage::numbered(name, n);
            if (!QFile::copy(*job.source, destination)) {
                fail(QStringLiteral("não foi possível copiar para ") + destination);
                continue;
            }
        }
        if (job.start) {
            QFile f(destination);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(*job.start, QFileDevice::FileModificationTime);
        }
        out.exported.append(destination);
    }
    return out;
}

}  // namespace

QStringList DownloadsStore::libraryPaths(const QList<DatabaseEntry>& entries) const {
    QStringList paths;
    for (const DatabaseEntry& e : entries) {
        if (const auto xrk = e.xrkURL(); xrk && !xrk->isEmpty()) paths << resolved(*xrk);
        if (!e.xrzURL().isEmpty()) paths << resolved(e.xrzURL());
    }
    return paths;
}

QStringList DownloadsStore::exportConflicts(const QSet<QString>& ids, const QString& folder) const {
    const QList<DatabaseEntry> entries = databaseEntries();
    const QStringList library = libraryPaths(entries);
    const QSet<QString> own(library.cbegin(), library.cend());
    QSet<QString> names;
    for (const DatabaseEntry& e : entries) {
        if (!ids.contains(e.id())) continue;
        if (const auto source = exportSource(e)) names.insert(QFileInfo(*source).fileName());
    }
    QStringList kept;
    for (const QString& name : names) {
        const QFileInfo target(folder + u'/' + name);
        if (!target.exists() || target.isDir()) continue;
        if (own.contains(resolved(target.filePath()))) continue;
        kept.append(name);
    }
    kept.sort();
    return kept;
}

QCoro::Task<ExportResult> DownloadsStore::exportFiles(QSet<QString> ids, QString folder,
                                                      bool replacing) {
    QSet<QString> replace;
    if (replacing)
        for (const QString& n : exportConflicts(ids, folder)) replace.insert(n);
    QList<ExportJob> jobs;
    for (const DatabaseEntry& e : databaseEntries()) {
        if (!ids.contains(e.id())) continue;
        jobs.append(ExportJob{e.id(), e.session.fileName, exportSource(e), e.session.startDate()});
    }
    const QString target = QDir::cleanPath(folder);
    FileWork working(this);
    QFuture<ExportResult> copying = QtConcurrent::run(exportWork, jobs, target, replace);
    const ExportResult result = co_await copying;
    Log::download().info(QStringLiteral("exportar: ") + QString::number(result.exported.size()) +
                         QStringLiteral(" arquivo(s), ") + QString::number(result.failed.size()) +
                         QStringLiteral(" com erro"));
    co_return result;
}

}  // namespace zavora
