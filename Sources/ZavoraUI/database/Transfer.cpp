// Import and export of session files (see Transfer.h). Every awaited value is a fresh local
// named before the await (GCC 12's coroutine rules).
#include "ZavoraUI/database/Transfer.h"

#include <QAbstractButton>

#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/database/TransferTexts.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Dialogs.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace Importer {

// Runs the user's import and export of session files as coroutines, where each step awaits a
// panel, an alert or the store and the next one starts from its result. An import passes the
// chosen paths to `run`, which has the store import them and tells the summary in an alert. An
// export picks a folder, settles name clashes, copies, shows the copies and then lists the
// failures. The store and the parent are held as QPointer because either can be destroyed during
// an await, so they are tested again before later use.
QCoro::Task<> choose(QPointer<DownloadsStore> store, std::shared_ptr<FilePanels> panels,
                     QPointer<QWidget> parent) {
    // A library that cannot take sessions says so before the user picks any file.
    if (store && store->writeRefusal()) {
        // The empty path list takes the same way as a real import, so the refusal is told by the
        // same alert.
        QCoro::Task<ImportSummary> refusing = run({}, store, parent);
        co_await refusing;
        co_return;
    }
    QCoro::Task<QStringList> choosing = panels->chooseImport(parent);
    const QStringList chosen = co_await choosing;
    // An empty list means there is nothing to import; the store may also have gone while the panel
    // was open.
    if (chosen.isEmpty() || !store) co_return;
    QCoro::Task<ImportSummary> importing = run(chosen, store, parent);
    co_await importing;
}

QCoro::Task<ImportSummary> run(QStringList paths, QPointer<DownloadsStore> store,
                               QPointer<QWidget> parent) {
    if (!store) co_return ImportSummary{};
    QCoro::Task<ImportSummary> importing = store->importFiles(paths);
    const ImportSummary summary = co_await importing;
    if (parent) {
        // One failed file or a refusal is enough for the warning icon; skipped files alone keep
        // the information icon.
        QCoro::Task<> telling = Alerts::tell(
            parent, TransferTexts::importTitle, TransferTexts::importResultTitle(summary),
            TransferTexts::importResultText(summary),
            summary.failed.isEmpty() && !summary.refused ? QMessageBox::Information
                                                         : QMessageBox::Warning);
        co_await telling;
    }
    co_return summary;
}

void openFolder(const DownloadsStore& store, DesktopActions& desktop) {
    zavora::openFolder(store.storage().root(), desktop);
}

}  // namespace Importer

namespace Exporter {

QCoro::Task<> choose(QSet<QString> ids, QPointer<DownloadsStore> store,
                     std::shared_ptr<FilePanels> panels, std::shared_ptr<DesktopActions> desktop,
                     QPointer<QWidget> parent) {
    if (ids.isEmpty() || !store) co_return;
    QCoro::Task<std::optional<QString>> choosing =
        panels->chooseExportFolder(parent, TransferTexts::exportMessage(ids.size()));
    const std::optional<QString> folder = co_await choosing;
    if (!folder || folder->isEmpty() || !store) co_return;

    // Asked once for the whole batch: `replacing` stays false without clashes and for "keep both".
    const QStringList clashes = store->exportConflicts(ids, *folder);
    bool replacing = false;
    if (!clashes.isEmpty()) {
        if (!parent) co_return;
        QMessageBox* box =
            Alerts::make(parent, TransferTexts::exportTitle, TransferTexts::clashTitle(clashes),
                         TransferTexts::clashText(clashes), QMessageBox::Warning);
        QAbstractButton* keep = box->addButton(TransferTexts::keepBoth, QMessageBox::AcceptRole);
        box->addButton(TransferTexts::replace, QMessageBox::DestructiveRole);
        QAbstractButton* cancel = box->addButton(TransferTexts::cancel, QMessageBox::RejectRole);
        // Enter defaults to keeping both and Escape cancels, so replacing files takes a deliberate
        // choice of its button.
        box->setDefaultButton(qobject_cast<QPushButton*>(keep));
        box->setEscapeButton(cancel);
        QCoro::Task<QString> asking = Alerts::ask(box);
        const QString answer = co_await asking;
        // The answer is matched by button text, so the labels must stay distinct; anything but the
        // two known answers ends here with nothing copied.
        if (answer == TransferTexts::replace)
            replacing = true;
        else if (answer != TransferTexts::keepBoth)
            co_return;
    }
    if (!store) co_return;
    // The file names of the sessions, for the failure lines.
    QHash<QString, QString> names;
    // Gathered before the copy is awaited, because the store is not tested again afterwards and
    // may be gone.
    for (const DatabaseEntry& e : store->databaseEntries())
        if (ids.contains(e.id())) names.insert(e.id(), e.session.fileName);

    QCoro::Task<ExportResult> copying = store->exportFiles(ids, *folder, replacing);
    const ExportResult result = co_await copying;
    if (!result.exported.isEmpty() && desktop) desktop->showFiles(result.exported);
    if (result.failedByID.isEmpty() || !parent) co_return;
    QList<TransferTexts::Failure> failures;
    // An id without a known file name is listed under the id itself.
    for (auto it = result.failedByID.cbegin(); it != result.failedByID.cend(); ++it)
        failures.append({names.value(it.key(), it.key()), it.value()});
    QCoro::Task<> telling =
        Alerts::tell(parent, TransferTexts::exportTitle,
                     TransferTexts::exportFailureTitle(failures.size(), result.exported.size()),
                     TransferTexts::failureLines(failures), QMessageBox::Warning);
    co_await telling;
}

}  // namespace Exporter

}  // namespace zavora
