// The user's side of moving session files in and out of the library. `Importer` asks for files and
// folders in one panel (`choose`, from the menu and from the Database tab alike), hands them to the
// downloads store (which walks folders, skips what is already in the library and stores the rest
// under "Importados", on a worker thread) and reports the outcome in an alert; `Exporter` asks for
// a folder, settles name clashes with the user before anything is copied ("Manter os dois",
// "Substituir", "Cancelar"), has the store copy the files, shows the copies in the file manager and
// reports the sessions that failed, each session on its own line even when two share a file name.
//
// Every operation is a task that runs to its end (panels and alerts are window-modal and
// awaited); the store, the panels and the parent widget may go away meanwhile, which ends the
// task quietly.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>

#include "downloads/DownloadRecords.h"

class QWidget;

namespace zavora {

class DesktopActions;
class DownloadsStore;
class FilePanels;

namespace Importer {
// The one import: the panel for files and folders, then `run` with what was chosen.
QCoro::Task<> choose(QPointer<DownloadsStore> store, std::shared_ptr<FilePanels> panels,
                     QPointer<QWidget> parent);
// Imports files and folders (a drop, a panel's choice) and shows the result; the summary back.
QCoro::Task<ImportSummary> run(QStringList paths, QPointer<DownloadsStore> store,
                               QPointer<QWidget> parent);
// Opens the library folder (created when missing) in the file manager.
void openFolder(const DownloadsStore& store, DesktopActions& desktop);
}  // namespace Importer

namespace Exporter {
QCoro::Task<> choose(QSet<QString> ids, QPointer<DownloadsStore> store,
                     std::shared_ptr<FilePanels> panels, std::shared_ptr<DesktopActions> desktop,
                     QPointer<QWidget> parent);
}  // namespace Exporter

}  // namespace zavora
