// Owner-only folders and files and the replace-by-rename of the session library, on POSIX calls
// (see PrivateFiles.h).
#include "library/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>

namespace zavora::PrivateFiles {

namespace {

// Creates owner-only folders, narrows file permissions and swaps a finished file into place,
// syncing around the rename. Sync failures are ignored here; the callers' results rest on mkdir,
// chmod and rename.
void syncPath(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool makePath(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    // Climbs to the first existing folder, prepending so parents come first: with only /a present,
    // /a/b/c gives /a/b, then /a/b/c.
    for (QString p = clean; !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString up = QFileInfo(p).absolutePath();
        if (up == p) break;
        p = up;
    }
    for (const QString& m : missing) {
        // EEXIST is accepted because another process may create the folder meanwhile; the final
        // isDir still rejects a plain file.
        if (::mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    return QFileInfo(clean).isDir();
}

bool restrict(const QString& file) {
    return ::chmod(QFile::encodeName(file).constData(), 0600) == 0;
}

bool renameOver(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    syncPath(a, O_RDONLY);
    if (::rename(a.constData(), b.constData()) != 0) return false;
    syncPath(QFile::encodeName(QFileInfo(to).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace zavora::PrivateFiles
