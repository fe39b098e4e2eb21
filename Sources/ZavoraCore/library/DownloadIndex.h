// The download index: per logger, which of its sessions are stored in the library and where
// their files lie. Kept in memory by the downloads store; stored as rows of the record database
// (LibraryRows) or, without one, as "index.json" in the library root, pretty-printed with sorted
// keys, ISO-8601 dates in whole seconds and absolute paths.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"
#include "library/SessionStorage.h"

namespace zavora {

struct DownloadRecord {
    DashSession session;
    QString xrzPath;
    std::optional<QString> xrkPath;
    QDateTime downloadedAt;
    std::optional<QList<qint64>> lapTimesMs;

    QJsonObject toJson() const;
    static DownloadRecord fromJson(const QJsonObject& o);
    bool operator==(const DownloadRecord&) const = default;
};

struct DeviceRecord {
    DeviceInfo info;
    std::optional<QDateTime> lastSeen;
    QMap<QString, DownloadRecord> sessions;  // by DashSession::id()
    std::optional<bool> serialFolder;
    std::optional<QString> folder;

    QJsonObject toJson() const;
    static DeviceRecord fromJson(const QJsonObject& o);
    bool operator==(const DeviceRecord&) const = default;
};

class DownloadIndex {
public:
    qint64 version = 1;
    QMap<QString, DeviceRecord> devices;  // by DeviceInfo::id()

    static DownloadIndex load(const QString& file);  // never fails: empty index on any problem
    void save(const QString& file) const;            // throws StorageError
    QJsonObject toJson() const;
    static DownloadIndex fromJson(const QJsonObject& o);  // throws libjson::DecodeError

    void touch(const DeviceInfo& device, const QDateTime& at);
    void markDownloaded(const DashSession& session, const DeviceInfo& device,
                        const StoredSession& stored, const std::optional<QList<qint64>>& lapTimesMs,
                        bool serialFolder, const std::optional<QString>& folder,
                        const QDateTime& at);
    std::optional<DownloadRecord> record(const DashSession& session, const QString& device) const;
    bool isDownloaded(const DashSession& session, const QString& device) const;
    bool rewritePaths(const QString& from, const QString& to);

    // Guards of SessionStorage::store: a device folder name that another device of the index
    // uses, and a session file path that another record points at (its file or its inflated copy).
    bool folderTakenByOther(const QString& folderName, const QString& deviceKey,
                            const SessionStorage& storage) const;
    bool pathTakenByOther(const QString& path, const QString& deviceKey,
                          const QString& sessionId) const;

    int sessionCount() const;
    bool operator==(const DownloadIndex&) const = default;
};

}  // namespace zavora
