// The file panels (see FilePanels.h). QFileDialog has no place for a message; when it draws its
// own widgets (no desktop panel in use) the message goes in a line under them, and the panel is
// sized to the window with readable columns. The import panel
// always draws its own widgets: taking a folder where QFileDialog would open it is a change of
// its accept(), which a desktop's panel would not make.
#include "ZavoraUI/database/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>

#include "ZavoraUI/database/TransferTexts.h"
#include "ZavoraUI/kit/Dialogs.h"

namespace zavora {

namespace {

// Files and folders at once: "Importar" takes what is selected, a folder included, where
// QFileDialog would open the folder; QFileDialog names its button "Abrir" while a folder is
// selected, so the name is given back after each change of selection or of the typed name.
class ImportPanel : public QFileDialog {
public:
    ImportPanel(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        const auto relabel = [this] {
            QMetaObject::invokeMethod(
                this, [this] { setLabelText(QFileDialog::Accept, TransferTexts::importPrompt); },
                Qt::QueuedConnection);
        };
        connect(this, &QFileDialog::currentChanged, this, relabel);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, relabel);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty()) return;
        // Anything that is not there: QFileDialog says so in its own words.
        for (const QString& path : chosen)
            if (!QFileInfo::exists(path)) return QFileDialog::accept();
        done(QDialog::Accepted);
    }
};

QString documents() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

// Qt's own panel opens at a size of its own, where the detail view's columns are cut ("Data de
// modificaçã", "17/12/2…6"): it takes most of the window instead, the name column takes what the
// others leave, and each other column is as wide as its title and a typical value.
void fitToWindow(QFileDialog* d, QWidget* parent) {
    if (QWidget* window = parent ? parent->window() : nullptr) {
        const QSize room = window->size() - QSize(40, 40);
        d->resize(std::min(900, std::max(room.width(), 600)),
                  std::min(560, std::max(room.height(), 400)));
    }
    auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    const QFontMetrics fm(tree->font());
    const QString samples[] = {QString(), QStringLiteral("000,0 MiB"),
                               QStringLiteral("Arquivo xrz"), QStringLiteral("00/00/0000 00:00")};
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QAbstractItemModel* model = tree->model();
    for (int c = 1; c < header->count() && c < 4; ++c) {
        const QString title = model ? model->headerData(c, Qt::Horizontal).toString() : QString();
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(
            c, std::max(fm.horizontalAdvance(title), fm.horizontalAdvance(samples[c])) + 28);
    }
}

QFileDialog* panel(QWidget* parent, const QString& title, const QString& message,
                   const QString& prompt, QFileDialog* made = nullptr) {
    auto* d = made ? made : new QFileDialog(parent, title);
    d->setDirectory(documents());
    d->setLabelText(QFileDialog::Accept, prompt);
    d->setWindowModality(Qt::WindowModal);
    fitToWindow(d, parent);
    if (auto* grid = qobject_cast<QGridLayout*>(d->layout())) {
        auto* label = new QLabel(message, d);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return d;
}

QCoro::Task<QStringList> run(QFileDialog* d) {
    return openAndRead(d, [](QFileDialog& panel, std::optional<int> result) {
        return result && *result == QDialog::Accepted ? panel.selectedFiles() : QStringList();
    });
}

}  // namespace

QCoro::Task<QStringList> SystemFilePanels::chooseImport(QWidget* parent) {
    QFileDialog* d =
        panel(parent, TransferTexts::importTitle, TransferTexts::importMessage,
              TransferTexts::importPrompt, new ImportPanel(parent, TransferTexts::importTitle));
    d->setNameFilter(QStringLiteral("Sessões .xrk ou .xrz (*.xrk *.xrz *.XRK *.XRZ)"));
    const QStringList chosen = co_await run(d);
    co_return chosen;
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

QCoro::Task<QStringList> ScriptedFilePanels::chooseImport(QWidget*) {
    asked.append(QStringLiteral("import"));
    QStringList chosen = files;
    if (importFolder) chosen.append(*importFolder);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ScriptedFilePanels::chooseExportFolder(QWidget*,
                                                                           QString message) {
    asked.append(QStringLiteral("exportFolder:") + message);
    const std::optional<QString> chosen = exportFolder;
    co_return chosen;
}

}  // namespace zavora
