// What a folder holds, to tell that nothing in it changed: every entry below it (hidden ones and
// the folder itself too) with its size and its modification time to the nanosecond, sorted.
// Header-only.
#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace velmora_test {

inline QStringList folderState(const QString& root) {
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    QStringList out;
    for (const QString& path : std::as_const(paths)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        out << QDir(root).relativeFilePath(path) + u' ' + QString::number(st.st_size) + u' ' +
                   QString::number(st.st_mtim.tv_sec) + u'.' + QString::number(st.st_mtim.tv_nsec);
    }
    out.sort();
    return out;
}

}  // namespace velmora_test
