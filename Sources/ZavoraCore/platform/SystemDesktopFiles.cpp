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
#include <QSaveFile>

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

namespace {

// "…/Trash/files/x" or "…/.Trash-1000/files/x": a place inside a freedesktop trash.
bool insideATrash(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return false;
    const QFileInfo info(QDir::cleanPath(path));
    QDir dir = info.dir();
    if (dir.dirName() != QLatin1String("files") || !dir.cdUp()) return false;
    const QString trash = dir.dirName();
    return trash == QLatin1String("Trash") || trash.startsWith(QLatin1String(".Trash"));
}

// The trash's record of a file keeps its original place in "Path=", escaped as in an address
// ("Área de Trabalho/a%b.xrz" as "%C3%81rea%20de%20Trabalho/a%25b.xrz"), so every file manager and
// a restore read the place back as it was. Qt 6.4 writes the path as it is; the line is rewritten
// escaped when it holds the original path (absolute, or relative to the top of the volume whose
// trash took the file), and left alone otherwise (a Qt that escapes it already). False when the
// record could not be rewritten; the file is in the trash either way.
bool escapeTrashInfoPath(const QString& landed, const QString& original) {
    const QFileInfo trashed(landed);
    const QString infoPath = trashed.dir().absoluteFilePath(
        QStringLiteral("../info/") + trashed.fileName() + QStringLiteral(".trashinfo"));
    QFile in(infoPath);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    const QByteArray key("Path=");
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith(key)) continue;
        const QString written = QString::fromUtf8(line.mid(key.size()));
        if (written != original && !original.endsWith(u'/' + written)) break;
        const QByteArray escaped = QUrl::toPercentEncoding(written, QByteArrayLiteral("/"));
        changed = escaped != line.mid(key.size());
        line = key + escaped;
        break;
    }
    if (!changed) return true;
    QSaveFile out(QDir::cleanPath(infoPath));
    return out.open(QIODevice::WriteOnly) && out.write(lines.join('\n')) >= 0 && out.commit();
}

}  // namespace

TrashOutcome SystemDesktopFiles::moveToTrash(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return TrashOutcome::refused(QStringLiteral("Arquivo não encontrado: ") + path);
    }
    const QString original = info.absoluteFilePath();
    auto refused = [&](const QString& reason) {
        Log::download().error(QStringLiteral("lixeira: ") + original + QStringLiteral(": ") +
                              reason);
        return TrashOutcome::refused(
            QStringLiteral("A lixeira recusou \"%1\" (%2); o arquivo continua onde estava.")
                .arg(info.fileName(), reason));
    };
    QFile file(original);
    if (!file.moveToTrash()) return refused(file.errorString());

    // Qt 6.4 answers success when it cannot make the trash folder, having moved the file into
    // "files/" under the working directory: put it back and report the refusal.
    const QString landed = file.fileName();
    if (!insideATrash(landed)) {
        const QFileInfo stray(landed);
        if (!QFile::rename(stray.absoluteFilePath(), original)) {
            return TrashOutcome::refused(
                QStringLiteral("A lixeira recusou \"%1\" e o arquivo ficou em %2.")
                    .arg(info.fileName(), stray.absoluteFilePath()));
        }
        QDir filesDir = stray.absoluteDir();
        QDir infoDir(filesDir.absoluteFilePath(QStringLiteral("../info")));
        QFile::remove(infoDir.absoluteFilePath(stray.fileName() + QStringLiteral(".trashinfo")));
        infoDir.rmdir(infoDir.absolutePath());  // only when left empty
        filesDir.rmdir(filesDir.absolutePath());
        return refused(QStringLiteral("pasta da lixeira indisponível"));
    }
    if (!escapeTrashInfoPath(landed, original))
        Log::download().warning(QStringLiteral("lixeira: o registro de ") + landed +
                                QStringLiteral(" ficou com o caminho sem escape"));
    return TrashOutcome::success(landed);
}

QCoro::Task<bool> SystemDesktopFiles::showInFileManager(QStringList paths) {
    if (paths.isEmpty()) co_return false;
    const QPointer<SystemDesktopFiles> self(this);
    if (m_bus.isConnected()) {
        QStringList uris;
        for (const QString& p : paths)
            uris << QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath())
                        .toString(QUrl::FullyEncoded);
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
