// Reading math-channel exports and choosing one (see AjmcImport.h).
#include "ZavoraUI/database/channels/AjmcImport.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "ZavoraUI/database/channels/MathChannelRules.h"
#include "ZavoraUI/kit/Dialogs.h"
#include "math/MathEngine.h"

namespace zavora {

namespace Ajmc {

// Reads a math-channel file and asks the user which one to read. `read` sets the file name first
// and fills `channels` only once everything has been decoded, so each early return still hands
// back the name. `readAsync` runs the same function on a thread pool, and the two choosers return
// a path or none.
AjmcRead read(const QString& path) {
    AjmcRead out;
    const QFileInfo info(path);
    out.fileName = info.fileName();
    if (!info.isFile() || info.size() > cap) return out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    // A file that grew since it was looked at is still read no further than the cap.
    const QByteArray bytes = file.read(cap + 1);
    // The one extra byte requested tells a file of exactly 4,194,304 bytes, which passes, from a
    // longer one.
    if (bytes.size() > cap) return out;
    try {
        QList<MathChannel> channels = MathEngine::importAJMC(bytes);
        // Adjusted in the local list, so a throw on the way leaves `out.channels` empty.
        for (MathChannel& c : channels) c.frequency = MathRules::importedFrequency(c.frequency);
        out.channels = std::move(channels);
    } catch (...) {
        // Not an export: the caller says so; nothing is kept.
    }
    return out;
}

QCoro::Task<AjmcRead> readAsync(QString path) {
    // The path is captured by value, so the worker has its own copy however long the caller's
    // lives.
    QFuture<AjmcRead> reading = QtConcurrent::run([path] { return read(path); });
    AjmcRead r = co_await reading;
    co_return r;
}

}  // namespace Ajmc

QCoro::Task<std::optional<QString>> SystemMathFileChooser::chooseAjmc(QWidget* parent) {
    auto* d = new QFileDialog(parent, QStringLiteral("Escolha o arquivo .ajmc exportado do Race "
                                                     "Studio 3"));
    d->setWindowModality(Qt::WindowModal);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setNameFilters({QStringLiteral("Canais matemáticos .ajmc (*.ajmc *.AJMC)"),
                       QStringLiteral("JSON (*.json *.JSON)")});
    d->setLabelText(QFileDialog::Accept, QStringLiteral("Importar"));
    d->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const std::optional<QString> chosen = co_await chosenFile(d);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ScriptedMathFileChooser::chooseAjmc(QWidget*) {
    ++asked;
    // `next` is not used up: the same answer is given again until it is changed.
    const std::optional<QString> chosen = next;
    co_return chosen;
}

}  // namespace zavora
