// Download files in the program's own cache folder (see TempDownloads.h). The lock is a BSD
// lock (flock) on "<own folder>/.lock", held through a descriptor kept open for the process's
// life; a purge that can take another folder's lock knows no program holds it.
#include "devices/TempDownloads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>

#include "library/PrivateFiles.h"
#include "support/ZVLogger.h"

namespace zavora::TempDownloads {

namespace {

const QString kLock = QStringLiteral(".lock");

struct Own {
    QMutex lock;
    QString folder;
    int fd = -1;
};

Own& own() {
    static Own o;
    return o;
}

// Takes the lock of `folder` without waiting: the descriptor, or -1 when another program holds
// it (or the lock file cannot be opened).
int takeLock(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + u'/' + kLock);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QString root() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/velmora/downloads"));
}

QString ownFolder() {
    Own& o = own();
    QMutexLocker guard(&o.lock);
    if (!o.folder.isEmpty() && QFileInfo(o.folder).isDir()) return o.folder;
    if (o.fd >= 0) {
        ::close(o.fd);
        o.fd = -1;
    }
    o.folder.clear();
    const QString folder =
        root() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    if (!PrivateFiles::makePath(folder)) {
        Log::download().error(QStringLiteral("não foi possível criar ") + folder);
        return {};
    }
    o.fd = takeLock(folder);
    o.folder = folder;
    return folder;
}

QString makePath(const QString& name, const QString& suffix) {
    QString folder = ownFolder();
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/zavora-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-' + name + suffix;
}

int purge() {
    const QString base = root();
    QString mine;
    {
        QMutexLocker guard(&own().lock);
        mine = own().folder;
    }
    const QDir dir(base);
    int removed = 0;
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString path = e.absoluteFilePath();
        if (path == mine) continue;
        if (e.isDir() && !e.isSymLink()) {
            const int fd = takeLock(path);
            if (fd < 0 && QFileInfo::exists(path + u'/' + kLock)) continue;  // a running program
            const bool ok = QDir(path).removeRecursively();
            if (fd >= 0) ::close(fd);
            if (ok) ++removed;
        } else if (QFile::remove(path)) {
            ++removed;
        }
    }
    if (removed > 0)
        Log::download().info(QStringLiteral("downloads interrompidos removidos: ") +
                             QString::number(removed));
    return removed;
}

void removeOwn() {
    Own& o = own();
    QMutexLocker guard(&o.lock);
    if (!o.folder.isEmpty()) QDir(o.folder).removeRecursively();
    if (o.fd >= 0) ::close(o.fd);
    o.fd = -1;
    o.folder.clear();
}

}  // namespace zavora::TempDownloads
