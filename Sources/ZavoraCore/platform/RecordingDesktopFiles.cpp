// The recording desktop file services.
#include "platform/RecordingDesktopFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zavora {

// Each method below holds the one lock for its whole body, so a trash request is logged, judged
// and carried out as a single step even when threads compete. A scripted refusal is checked first
// and wins over the folder move.
RecordingDesktopFiles::RecordingDesktopFiles(QString trashFolder)
    : m_trashFolder(std::move(trashFolder)) {}

void RecordingDesktopFiles::refuseTrash(const QString& path, const QString& reason) {
    std::lock_guard guard(m_lock);
    m_refusals.insert(path, reason);
}

QStringList RecordingDesktopFiles::trashRequests() const {
    std::lock_guard guard(m_lock);
    return m_trashRequests;
}

QList<QStringList> RecordingDesktopFiles::shown() const {
    std::lock_guard guard(m_lock);
    return m_shown;
}

TrashOutcome RecordingDesktopFiles::moveToTrash(const QString& path) {
    std::lock_guard guard(m_lock);
    // Logged before any check, so refused and failed requests count too. The list's length also
    // numbers the trashed file: a third request, for x.xrz, lands as "3-x.xrz".
    m_trashRequests.append(path);
    if (const auto refusal = m_refusals.constFind(path); refusal != m_refusals.constEnd())
        return TrashOutcome::refused(*refusal);
    // Without a folder the answer is success with an empty place, even for a path that does not
    // exist.
    if (m_trashFolder.isEmpty()) return TrashOutcome::success({});
    if (!QFileInfo::exists(path))
        return TrashOutcome::refused(QStringLiteral("Arquivo não encontrado: ") + path);
    QDir().mkpath(m_trashFolder);
    // Numbered like a real trash, so two files of one name both survive.
    const QString target =
        QDir(m_trashFolder)
            .filePath(QString::number(m_trashRequests.size()) + u'-' + QFileInfo(path).fileName());
    // QFile::rename never overwrites, so a leftover with the same numbered name gives a refusal.
    if (!QFile::rename(path, target))
        return TrashOutcome::refused(QStringLiteral("A lixeira de teste não aceitou ") + path);
    return TrashOutcome::success(target);
}

QCoro::Task<bool> RecordingDesktopFiles::showInFileManager(QStringList paths) {
    std::lock_guard guard(m_lock);
    m_shown.append(paths);
    co_return !paths.isEmpty();
}

}  // namespace zavora
