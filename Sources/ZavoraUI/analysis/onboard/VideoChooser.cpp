// The video chooser (see VideoChooser.h).
#include "ZavoraUI/analysis/onboard/VideoChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "ZavoraUI/analysis/onboard/OnboardRules.h"
#include "ZavoraUI/kit/Dialogs.h"

namespace zavora {

// Asks the user for one file through a window-modal dialog and gives back its path, or none, as
// the result of a coroutine. The live `choose` sets the dialog up with the two static helpers and
// then suspends until it is answered; the scripted one shows nothing and returns its preset
// answer.
QString SystemVideoChooser::filter() {
    QStringList patterns;
    for (const char* e : {"mp4", "mov", "m4v", "mkv", "avi", "mts", "webm", "lrv", "360"}) {
        // "mp4" adds `*.mp4` and `*.MP4`; "360" has no letters, so its pattern simply appears
        // twice.
        patterns << QStringLiteral("*.") + QLatin1String(e)
                 << QStringLiteral("*.") + QString::fromLatin1(e).toUpper();
    }
    return QStringLiteral("Vídeos (") + patterns.join(u' ') + QStringLiteral(");;Todos os arquivos (*)");
}

QString SystemVideoChooser::startFolder(const QStringList& candidates) {
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> SystemVideoChooser::choose(QWidget* parent) {
    auto* d = new QFileDialog(parent, OnboardRules::chooserMessage);
    d->setWindowModality(Qt::WindowModal);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setNameFilter(filter());
    d->setLabelText(QFileDialog::Accept, QStringLiteral("Escolher"));
    d->setDirectory(startFolder(QStandardPaths::standardLocations(QStandardPaths::MoviesLocation)));
    const std::optional<QString> chosen = co_await chosenFile(d);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ScriptedVideoChooser::choose(QWidget*) {
    ++asked;
    // Copied, not moved out, so the next call gets the same answer.
    const std::optional<QString> chosen = answer;
    co_return chosen;
}

}  // namespace zavora
