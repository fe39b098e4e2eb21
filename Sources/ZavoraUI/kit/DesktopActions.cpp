// Desktop actions (see DesktopActions.h). Showing files is asynchronous on the session bus; its
// task is started and let go (its result is not reported to the user).
#include "ZavoraUI/kit/DesktopActions.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/SystemDesktopFiles.h"

namespace zavora {

namespace {
QCoro::Task<> show(std::shared_ptr<DesktopFiles> files, QStringList paths) {
    co_await files->showInFileManager(paths);
}
}  // namespace

SystemDesktopActions::SystemDesktopActions(std::shared_ptr<DesktopFiles> files)
    : m_files(files ? std::move(files) : std::make_shared<SystemDesktopFiles>()) {}

void SystemDesktopActions::showFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    show(m_files, paths);
}

void SystemDesktopActions::showFolder(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    SystemDesktopFiles::openWithXdgOpen(QUrl::fromLocalFile(QDir::cleanPath(folder)));
}

void openFolder(const QString& folder, DesktopActions& desktop) {
    QDir().mkpath(folder);
    desktop.showFolder(folder);
}

}  // namespace zavora
