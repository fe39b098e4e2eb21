// Which window holds the library: an exclusive BSD lock (flock) on ".velmora.trava" in the library
// folder, taken without waiting when a store opens the library and kept through a descriptor open
// for the store's life. The kernel lets it go when that descriptor closes, also when the process
// dies, so a crash never leaves the library locked. Only the holder writes in the folder (start-up
// recovery, digests, records, files, day folders); a second window on the same folder (another
// copy of the program, or another opening under another path text) finds it taken and reads only,
// for its whole life: its index is the one it read, which the holder's writes leave behind.
//
// Whether the folder takes writes is learnt when the lock is taken, and again only after a write
// failed (`recheck`). In between, holding the library is answered from the lock itself: the file
// locked must still be the one at its path, or the folder went (removed or replaced behind the
// program's back) and is no library to write into. A window that found no folder to write into
// tries to take the lock again when it is asked, never making the folder itself.
#pragma once

#include <QByteArray>
#include <QString>

namespace zavora {

class LibraryLock {
public:
    enum class State {
        held,           // this window holds the library
        heldElsewhere,  // another window held it when this one opened it
        unwritable,     // the folder is missing or refuses writes
    };

    // Takes the lock of the library folder `root` (never creating the folder).
    explicit LibraryLock(const QString& root);
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // The state now (see above): a held lock whose file is no longer the one at its path is let
    // go; an unwritable folder is tried again.
    State state();
    // The state as last found, without looking at the folder.
    State lastState() const { return m_state; }
    // After a write in the library failed: whether the folder still takes writes.
    void recheck();

    static inline const QString fileName = QStringLiteral(".velmora.trava");

private:
    void take();
    void letGo();
    bool folderWritable() const;

    QByteArray m_root;
    QByteArray m_path;
    int m_fd = -1;
    State m_state = State::unwritable;
};

}  // namespace zavora
