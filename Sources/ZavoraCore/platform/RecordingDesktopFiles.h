// Desktop file services for tests: records every trash request and every "show in file manager",
// and answers as scripted. Constructed with a folder, it really moves trashed files there (so a
// test sees them leave the library, and can check they were not deleted); without one it only
// records. `refuseTrash` makes the trash refuse a path, leaving the file in place. Usable from
// any thread.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <mutex>

#include "platform/DesktopFiles.h"

namespace zavora {

class RecordingDesktopFiles final : public DesktopFiles {
public:
    explicit RecordingDesktopFiles(QString trashFolder = {});

    void refuseTrash(const QString& path, const QString& reason);

    QStringList trashRequests() const;
    QList<QStringList> shown() const;

    TrashOutcome moveToTrash(const QString& path) override;
    QCoro::Task<bool> showInFileManager(QStringList paths) override;

private:
    mutable std::mutex m_lock;
    QString m_trashFolder;
    QHash<QString, QString> m_refusals;
    QStringList m_trashRequests;
    QList<QStringList> m_shown;
};

}  // namespace zavora
