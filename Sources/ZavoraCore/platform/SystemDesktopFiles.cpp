// Trash and file manager on the Linux desktop.
#include "platform/SystemDesktopFiles.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include "support/ZVLogger.h"

namespace zavora {

SystemDesktopFiles::SystemDesktopFiles(QDBusConnection bus, OpenFolder openFolder,
                                       int callTimeoutMs)
    : m_bus(std::move(bus)),
      m_openFolder(openFolder ? std::move(openFolder) : OpenFolder(&openWithXdgOpen)),
      m_callTimeoutMs(callTimeoutMs) {}

bool SystemDesktopFiles::openWithXdgOpen(const QUrl& folder) {
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {folder.toString(QUrl::FullyEncoded)});
}

TrashOutcome SystemDesktopFiles::moveToTrash(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return TrashOutcome::refused(QStringLiteral("Arquivo não encontrado: ") + path);
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        const QString error = QStringLiteral("A lixeira recusou \"%1\" (%2); o arquivo continua "
                                             "onde estava.")
                                  .arg(info.fileName(), file.errorString());
        Log::download().error(QStringLiteral("lixeira: ") + path + QStringLiteral(": ") +
                              file.errorString());
        return TrashOutcome::refused(error);
    }
    return TrashOutcome::success(file.fileName());
}

QCoro::Task<bool> SystemDesktopFiles::showInFileManager(QStringList paths) {
    if (paths.isEmpty()) co_return false;
    const QPointer<SystemDesktopFiles> self(this);
    if (m_bus.isConnected()) {
        QStringList uris;
        for (const QString& p : paths)
            uris << QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath()).toString(QUrl::FullyEncoded);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        const QDBusPendingCall pending = m_bus.asyncCall(call, m_callTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage) co_return true;
        Log::ui().info(QStringLiteral("gerenciador de arquivos: ShowItems indisponível (") +
                       reply.errorName() + QStringLiteral("); abre a pasta"));
        if (!self) co_return false;
    }
    const QFileInfo first(paths.constFirst());
    const QString folder = first.absolutePath();
    if (!QFileInfo(folder).isDir()) co_return false;
    co_return m_openFolder(QUrl::fromLocalFile(folder));
}

}  // namespace zavora
