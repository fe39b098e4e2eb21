// The file panels (see FilePanels.h). QFileDialog has no place for a message; when it draws its
// own widgets (no desktop panel in use) the message goes in a line under them.
#include "ZavoraUI/database/FilePanels.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

#include "ZavoraUI/database/Dialogs.h"
#include "ZavoraUI/database/TransferTexts.h"

namespace zavora {

namespace {

QFileDialog* panel(QWidget* parent, const QString& title, const QString& message,
                   const QString& prompt) {
    auto* d = new QFileDialog(parent, title);
    d->setLabelText(QFileDialog::Accept, prompt);
    d->setWindowModality(Qt::WindowModal);
    if (auto* grid = qobject_cast<QGridLayout*>(d->layout())) {
        auto* label = new QLabel(message, d);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return d;
}

QCoro::Task<QStringList> run(QFileDialog* d) {
    QPointer<QFileDialog> guard(d);
    d->open();
    const std::optional<int> result = co_await finished(d);
    QStringList chosen;
    if (guard) {
        if (result && *result == QDialog::Accepted) chosen = guard->selectedFiles();
        guard->deleteLater();
    }
    co_return chosen;
}

}  // namespace

QCoro::Task<QStringList> SystemFilePanels::chooseFiles(QWidget* parent) {
    QFileDialog* d = panel(parent, TransferTexts::importTitle, TransferTexts::importFilesMessage,
                           TransferTexts::importPrompt);
    d->setFileMode(QFileDialog::ExistingFiles);
    d->setNameFilter(QStringLiteral("Sessões .xrk ou .xrz (*.xrk *.xrz *.XRK *.XRZ)"));
    const QStringList files = co_await run(d);
    co_return files;
}

QCoro::Task<std::optional<QString>> SystemFilePanels::chooseImportFolder(QWidget* parent) {
    QFileDialog* d = panel(parent, TransferTexts::importTitle, TransferTexts::importFolderMessage,
                           TransferTexts::importPrompt);
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = co_await run(d);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<std::optional<QString>> SystemFilePanels::chooseExportFolder(QWidget* parent,
                                                                         QString message) {
    QFileDialog* d =
        panel(parent, TransferTexts::exportTitle, message, TransferTexts::exportPrompt);
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = co_await run(d);
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<QStringList> ScriptedFilePanels::chooseFiles(QWidget*) {
    asked.append(QStringLiteral("files"));
    const QStringList chosen = files;
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ScriptedFilePanels::chooseImportFolder(QWidget*) {
    asked.append(QStringLiteral("importFolder"));
    const std::optional<QString> chosen = importFolder;
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ScriptedFilePanels::chooseExportFolder(QWidget*,
                                                                           QString message) {
    asked.append(QStringLiteral("exportFolder:") + message);
    const std::optional<QString> chosen = exportFolder;
    co_return chosen;
}

}  // namespace zavora
