// Whether the files that stored rows point at are there, for thousands of rows at once. The answer
// is exactly `SessionStorage::resolve` followed by a regular-file check, but it is worked out from
// one listing per folder instead of three or four file system calls per file (and a real-path walk
// for every file that exists): the library keeps a few files in each day folder and thousands of
// rows, so a list of the library touched the disk ten thousand times.
//
// The folders are listed from the root down, each once, and only those a row leads into: a folder
// that its parent's listing lacks is missing with everything under it, without a call. A plain
// file or folder found in a listing needs no real-path check: a chain of real folders from the
// root cannot lead out of it. Whatever a listing cannot settle (a symlink, a file system that
// does not say an entry's type, a folder that cannot be read) is checked the slow way, one file
// at a time, so the answer never differs from `resolve`'s.
//
// A check is a snapshot: it remembers what it listed until it is thrown away.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "library/SessionStorage.h"

namespace zavora {

class StoredFileCheck {
public:
    explicit StoredFileCheck(SessionStorage storage) : m_storage(std::move(storage)) {}

    // Whether `stored` (a path from a row, relative to the root or absolute) names a regular file
    // inside the root: the same as `resolve(stored)` giving a path that is a file.
    bool isFile(const QString& stored);

    // The file system calls made so far (listings and slow checks), for tests.
    int calls() const { return m_calls; }

private:
    struct Folder {
        enum State { missing, listed, unsure } state = unsure;
        QHash<QByteArray, unsigned char> entries;  // name -> dirent type, when listed
    };

    // The root or a folder under it, looked at from the root down once.
    Folder folderAt(const QString& path);
    Folder list(const QString& path);
    bool slowCheck(const QString& stored);

    SessionStorage m_storage;
    QHash<QString, Folder> m_folders;  // by clean path
    int m_calls = 0;
};

}  // namespace zavora
