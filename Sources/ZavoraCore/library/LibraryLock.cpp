// The library's lock (see LibraryLock.h), on POSIX calls.
#include "library/LibraryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "support/ZVLogger.h"

namespace zavora {

LibraryLock::LibraryLock(const QString& root)
    : m_root(QFile::encodeName(QDir::cleanPath(root))),
      m_path(QFile::encodeName(QDir::cleanPath(root) + u'/' + fileName)) {
    take();
}

LibraryLock::~LibraryLock() { letGo(); }

bool LibraryLock::folderWritable() const {
    struct stat st {};
    return ::stat(m_root.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(m_root.constData(), W_OK | X_OK) == 0;
}

void LibraryLock::take() {
    letGo();
    m_state = State::unwritable;
    if (!folderWritable()) return;
    // Never through a link: the lock is the folder's own file.
    const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            ::close(fd);
            m_state = State::heldElsewhere;
            return;
        }
        // A file system without these locks: the library is written as before there were any.
        Log::download().error(QStringLiteral("biblioteca: trava indisponível (") +
                              QString::fromLocal8Bit(::strerror(error)) + u')');
    }
    m_fd = fd;
    m_state = State::held;
}

void LibraryLock::letGo() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

LibraryLock::State LibraryLock::state() {
    switch (m_state) {
        case State::held: {
            struct stat locked {};
            struct stat there {};
            if (::fstat(m_fd, &locked) == 0 && ::lstat(m_path.constData(), &there) == 0 &&
                locked.st_dev == there.st_dev && locked.st_ino == there.st_ino)
                return m_state;
            letGo();
            m_state = State::unwritable;
            [[fallthrough]];
        }
        case State::unwritable:
            // A folder that went or refused writes may be back; a window that found another
            // holder stays a reader.
            if (m_fd >= 0) {
                if (folderWritable()) m_state = State::held;
            } else {
                take();
            }
            return m_state;
        case State::heldElsewhere:
            return m_state;
    }
    return m_state;
}

void LibraryLock::recheck() {
    // The lock is kept while the folder refuses writes: no other window takes the library then.
    if (m_state == State::held && !folderWritable()) m_state = State::unwritable;
}

}  // namespace zavora
