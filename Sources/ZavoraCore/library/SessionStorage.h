// The library's folder tree on disk: under the root one folder per logger, in it one folder per
// session day, and in each day folder the compressed session file as the logger sent it with its
// inflated ".xrk" copy beside it. Besides laying files out, this is the one place that decides
// whether a path taken from stored rows (which arrive from the cloud) may be touched: `resolve`
// keeps every such path inside the root, and names from loggers or the network are checked before
// they become file or folder names.
//
// Storing is ordered so that an interruption at any point (a quit, a crash, kill -9) leaves either
// the recorded session or no file of it: `prepare` writes the files beside their final names,
// first as "<name>.part" while bytes arrive and then, complete and synced, as "<name>.pronto";
// the caller records the session; `commit` then renames them into place. At start-up `recover`
// removes every ".part" (and the sync's ".baixando" leftovers), renames a ".pronto" into place
// when a record names its file, and removes it otherwise: a file is never recorded because it is
// on disk, so a session deleted elsewhere never comes back. Only the window that holds the library
// (LibraryLock.h) recovers: in another window's library these files are its stores in flight.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"

namespace zavora {

class DownloadIndex;

struct StoredSession {
    QString xrz;
    std::optional<QString> xrk;
    bool operator==(const StoredSession&) const = default;
};

// A session's files written beside their final names, waiting for their record (see above).
struct PreparedSession {
    StoredSession stored;             // where the files go
    QString xrzReady;                 // "<xrz>.pronto"
    std::optional<QString> xrkReady;  // "<xrk>.pronto", when the inflated copy was written
};

// The points of a store, in order, for tests that interrupt it.
enum class StoreStep {
    partWritten,    // the session file is complete under "<name>.part"
    staged,         // … and renamed to "<name>.pronto"
    copyStaged,     // the inflated copy is complete under its ".pronto" name
    recorded,       // the caller recorded the session (called by the caller)
    committed,      // the session file is in place
    copyCommitted,  // the inflated copy is in place
};

// What `recover` did at start-up.
struct Recovery {
    int finished = 0;  // ".pronto" files renamed into place (their record existed)
    int removed = 0;   // temporary files removed
    bool operator==(const Recovery&) const = default;
};

// A failed store: the file system's text, or a refused name.
struct StorageError : std::runtime_error {
    explicit StorageError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class SessionStorage {
public:
    using Inflater = std::function<std::optional<QByteArray>(const QByteArray&)>;

    explicit SessionStorage(QString root);

    const QString& root() const { return root_; }
    QString indexURL() const;
    QString deviceFolder(const DeviceInfo& device, bool serialFolder,
                         const std::optional<QString>& folder) const;
    QString sessionFolder(const DeviceInfo& device, const DashSession& session, bool serialFolder,
                          const std::optional<QString>& folder) const;

    // Moves the downloaded file into its day folder under a temporary name and writes the
    // inflated copy beside it the same way; the final names are not touched yet. With an index, a
    // file of the same name that another recorded session still points at is kept and the new one
    // gets a free name ("a_0004 2.xrz", `numbered`); a device folder name that the library uses
    // itself or that another device of the index owns is refused. The inflated copy never takes a
    // session file's name (the file itself when the logger named it "*.xrk", or another
    // session's): it gets a free numbered name instead. Folders made here are 0700, files 0600.
    // Throws StorageError; what it wrote is removed then.
    // The file at `tempXRZ` is moved, or copied when `moveSource` is false.
    PreparedSession prepare(const QString& tempXRZ, const DeviceInfo& device,
                            const DashSession& session, bool serialFolder,
                            const std::optional<QString>& folder,
                            const DownloadIndex* index = nullptr, bool moveSource = true) const;
    // Renames the prepared files into place, each over an older file of that name in one step.
    // Call once the session is recorded. Throws StorageError when the session file could not be
    // renamed (the prepared files are removed then); a copy that cannot be renamed is dropped
    // from the result.
    static StoredSession commit(const PreparedSession& prepared);
    // Removes the prepared files (a store given up before its record).
    static void discard(const PreparedSession& prepared);
    // prepare, then commit: for callers that keep no record.
    StoredSession store(const QString& tempXRZ, const DeviceInfo& device,
                        const DashSession& session, bool serialFolder,
                        const std::optional<QString>& folder,
                        const DownloadIndex* index = nullptr) const;
    // Puts `from` (moved when `move`, else copied) at "<target>.part", makes it private, syncs it
    // and renames it to "<target>.pronto", which it returns. Throws StorageError.
    static QString stage(const QString& from, const QString& target, bool move);
    // What an interrupted store left in the device and day folders (see above); `recorded` says
    // whether a record names an absolute path.
    Recovery recover(const std::function<bool(const QString& path)>& recorded) const;
    // The same in two steps: the temporary files found by listing the folders (any thread: it
    // changes nothing), then each put in place or removed.
    QStringList leftovers() const;
    static Recovery recover(const QStringList& leftovers,
                            const std::function<bool(const QString& path)>& recorded);
    static inline const QString partSuffix = QStringLiteral(".part");
    static inline const QString readySuffix = QStringLiteral(".pronto");
    static inline const QString syncSuffix = QStringLiteral(".baixando");  // the sync's downloads

    // The one numbering rule for a taken file name, export's: "x.xrk" with n = 2 gives
    // "x 2.xrk"; a name without an extension gets the number at its end.
    static QString numbered(const QString& fileName, int n);

    std::optional<std::pair<QString, QString>> migrateLegacyFolder(const DeviceInfo& device) const;

    // The absolute path of a stored path (relative to the root, or absolute), or nothing when it
    // leaves the root: an absolute path elsewhere, ".." segments, or a symlink that points out.
    std::optional<QString> resolve(const QString& stored) const;
    // The first half of `resolve`, from the text alone (no file system call): the clean absolute
    // path when it lies inside the root, before any symlink is looked at.
    std::optional<QString> inside(const QString& stored) const;
    const QString& cleanRoot() const { return cleanRoot_; }
    bool contains(const QString& absolutePath) const { return resolve(absolutePath).has_value(); }

    static QString sanitize(const QString& text);
    static QString defaultRoot();
    // A session file name from a logger: no separators, no NUL, not "." or "..", not empty.
    static bool isSafeFileName(const QString& name);
    // Names the library keeps in its root for itself (compared ignoring case).
    static bool isReservedFolderName(const QString& name);

    // The inflater used for the ".xrk" copy: the core's zlib inflate unless a test puts another
    // in its place; an empty one puts the core's back. A stream that does not inflate gives no copy.
    static void setInflater(Inflater inflater);
    // Called at every step of a store (tests interrupt it there); an empty one removes it.
    static void setStepHook(std::function<void(StoreStep)> hook);
    static void reached(StoreStep step);

private:
    QString root_;
    QString cleanRoot_;
};

}  // namespace zavora
