// The library's file checks by folder listing (see StoredFileCheck.h).
#include "library/StoredFileCheck.h"

#include <dirent.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>

namespace zavora {

namespace {

// An entry type under which nothing can lie and which is not a file either (a folder is DT_DIR;
// a symlink or an unknown type is left to the slow check).
bool isOtherKnownType(unsigned char type) {
    return type == DT_FIFO || type == DT_CHR || type == DT_BLK || type == DT_SOCK;
}

QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace

StoredFileCheck::Folder StoredFileCheck::list(const QString& path) {
    ++m_calls;
    Folder f;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        // Gone, or a part of the path is no folder: nothing lies under it. Anything else (no
        // permission, no descriptors left) is left to the slow check.
        f.state = (errno == ENOENT || errno == ENOTDIR) ? Folder::missing : Folder::unsure;
        return f;
    }
    f.state = Folder::listed;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") continue;
        f.entries.insert(name, e->d_type);
    }
    ::closedir(dir);
    return f;
}

bool StoredFileCheck::slowCheck(const QString& stored) {
    ++m_calls;
    const std::optional<QString> path = m_storage.resolve(stored);
    return path && QFileInfo(*path).isFile();
}

bool StoredFileCheck::isFile(const QString& stored) {
    const std::optional<QString> abs = m_storage.inside(stored);
    if (!abs) return false;
    const QString& root = m_storage.cleanRoot();
    const qsizetype skip = root.endsWith(u'/') ? root.size() : root.size() + 1;
    const QStringList parts = abs->mid(skip).split(u'/');
    QString at = root;
    if (!m_folders.contains(at)) m_folders.insert(at, list(at));
    for (qsizetype i = 0;; ++i) {
        // The folder `at` has been looked at (every step below keeps it so).
        const Folder& current = *m_folders.constFind(at);
        if (current.state == Folder::missing) return false;
        if (current.state == Folder::unsure) return slowCheck(stored);
        const auto entry = current.entries.constFind(QFile::encodeName(parts.at(i)));
        const bool last = i == parts.size() - 1;
        if (entry == current.entries.cend()) return false;
        const unsigned char type = *entry;
        if (last) {
            if (type == DT_REG) return true;
            if (type == DT_DIR || isOtherKnownType(type)) return false;
            return slowCheck(stored);
        }
        const QString next = childPath(at, parts.at(i));
        if (!m_folders.contains(next)) {
            Folder f;
            if (type == DT_DIR)
                f = list(next);
            else if (type == DT_REG || isOtherKnownType(type))
                f.state = Folder::missing;  // a path through a file leads nowhere
            else
                f.state = Folder::unsure;
            m_folders.insert(next, std::move(f));
        }
        at = next;
    }
}

}  // namespace zavora
