// The desktop's file services on Linux. The trash is the freedesktop.org trash that every desktop
// shares, through QFile::moveToTrash, which moves and never copies or deletes. Showing files asks
// the file manager over the session D-Bus (org.freedesktop.FileManager1.ShowItems, offered by
// Nautilus, Dolphin, Nemo, Caja, Thunar and others), which opens the folder with the files
// selected; where no file manager answers, the folder holding the first file is opened instead
// (only an existing folder, never a file itself), by default with xdg-open given the folder's
// address as a single argument (no shell involved).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <functional>

#include "platform/DesktopFiles.h"

namespace zavora {

class SystemDesktopFiles final : public QObject, public DesktopFiles {
    Q_OBJECT
public:
    // Opens a folder address in the desktop's default way; true when that was started.
    using OpenFolder = std::function<bool(const QUrl& folder)>;

    explicit SystemDesktopFiles(QDBusConnection bus = QDBusConnection::sessionBus(),
                                OpenFolder openFolder = {}, int callTimeoutMs = 5000);

    TrashOutcome moveToTrash(const QString& path) override;
    QCoro::Task<bool> showInFileManager(QStringList paths) override;

    static bool openWithXdgOpen(const QUrl& folder);

private:
    QDBusConnection m_bus;
    OpenFolder m_openFolder;
    int m_callTimeoutMs;
};

}  // namespace zavora
