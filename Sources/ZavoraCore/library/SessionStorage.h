// The library's folder tree on disk: under the root one folder per logger, in it one folder per
// session day, and in each day folder the compressed session file as the logger sent it with its
// inflated ".xrk" copy beside it. Besides laying files out, this is the one place that decides
// whether a path taken from stored rows (which arrive from the cloud) may be touched: `resolve`
// keeps every such path inside the root, and names from loggers or the network are checked before
// they become file or folder names.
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

    // Moves the downloaded file into its day folder and writes the inflated copy beside it. With
    // an index, a file of the same name that another recorded session still points at is kept and
    // the new one gets a free name ("a_0004 (2).xrz"); a device folder name that the library uses
    // itself or that another device of the index owns is refused. An older file of the same
    // session is replaced by a rename over it, never removed first. The inflated copy never takes
    // a session file's name (the file itself when the logger named it "*.xrk", or another
    // session's): it gets a free numbered name instead. Folders made here are 0700, files 0600.
    StoredSession store(const QString& tempXRZ, const DeviceInfo& device,
                        const DashSession& session, bool serialFolder,
                        const std::optional<QString>& folder,
                        const DownloadIndex* index = nullptr) const;

    std::optional<std::pair<QString, QString>> migrateLegacyFolder(const DeviceInfo& device) const;

    // The absolute path of a stored path (relative to the root, or absolute), or nothing when it
    // leaves the root: an absolute path elsewhere, ".." segments, or a symlink that points out.
    std::optional<QString> resolve(const QString& stored) const;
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

private:
    QString root_;
    QString cleanRoot_;
};

}  // namespace zavora
