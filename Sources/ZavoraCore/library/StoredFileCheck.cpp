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

StoredFileCheck::Folder StoredFileCheck::folderAt(const QString& path) {
    if (const auto known = m_folders.constFind(path); known != m_folders.cend()) return *known;
    // The folders from `path` up to the first one already looked at, or to the root.
    const QString& root = m_storage.cleanRoot();
    QStringList chain;
    QString at = path;
    while (at.size() > root.size() && !m_folders.contains(at)) {
        chain.append(at);
        const qsizetype slash = at.lastIndexOf(u'/');
        at = slash <= 0 ? QStringLiteral("/") : at.left(slash);
    }
    if (!m_folders.contains(at)) m_folders.insert(at, list(at));
    // Then down again, each looked up in its parent's listing.
    Folder above = *m_folders.constFind(at);
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const QString& here = chain.at(i);
        Folder f;
        if (above.state != Folder::listed) {
            f.state = above.state;  // under a missing folder nothing is; unsure stays unsure
        } else {
            const QString name = here.mid(here.lastIndexOf(u'/') + 1);
            const auto entry = above.entries.constFind(QFile::encodeName(name));
            if (entry == above.entries.cend())
                f.state = Folder::missing;
            else if (*entry == DT_DIR)
                f = list(here);
            else if (*entry == DT_REG || isOtherKnownType(*entry))
                f.state = Folder::missing;  // a path through a file leads nowhere
            else
                f.state = Folder::unsure;
        }
        m_folders.insert(here, f);
        above = std::move(f);
    }
    return above;
}

bool StoredFileCheck::isFile(const QString& stored) {
    const std::optional<QString> abs = m_storage.inside(stored);
    if (!abs) return false;
    const qsizetype slash = abs->lastIndexOf(u'/');
    const Folder folder = folderAt(slash <= 0 ? QStringLiteral("/") : abs->left(slash));
    if (folder.state == Folder::missing) return false;
    if (folder.state == Folder::unsure) return slowCheck(stored);
    const auto entry = folder.entries.constFind(QFile::encodeName(abs->mid(slash + 1)));
    if (entry == folder.entries.cend()) return false;
    if (*entry == DT_REG) return true;
    if (*entry == DT_DIR || isOtherKnownType(*entry)) return false;
    return slowCheck(stored);
}

}  // namespace zavora
