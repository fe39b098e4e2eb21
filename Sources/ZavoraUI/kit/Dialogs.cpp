// Awaited dialogs and alerts (see Dialogs.h).
#include "ZavoraUI/kit/Dialogs.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QLabel>

#include "ZavoraUI/kit/MessageLook.h"

namespace zavora {

DialogWait::DialogWait(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, [this](int r) {
        result = r;
        emit done();
    });
    connect(dialog, &QObject::destroyed, this, [this] { emit done(); });
}

QCoro::Task<std::optional<int>> finished(QDialog* dialog) {
    DialogWait wait(dialog);
    co_await qCoro(&wait, &DialogWait::done);
    const std::optional<int> result = wait.result;
    co_return result;
}

QCoro::Task<std::optional<QString>> chosenFile(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    // Qt's own panel, in the program's light or dark look (a desktop's panel keeps the desktop's).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->open();
    const std::optional<int> result = co_await finished(dialog);
    std::optional<QString> chosen;
    if (guard) {
        if (result && *result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
            chosen = guard->selectedFiles().first();
        guard->deleteLater();
    }
    co_return chosen;
}

namespace Alerts {

QMessageBox* make(QWidget* parent, const QString& windowTitle, const QString& text,
                  const QString& informative, QMessageBox::Icon icon) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(windowTitle);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    MessageLook::apply(box);
    return box;
}

QCoro::Task<QString> ask(QMessageBox* box) {
    QPointer<QMessageBox> guard(box);
    box->open();
    const std::optional<int> result = co_await finished(box);
    QString answer;
    if (guard) {
        if (result)
            if (QAbstractButton* b = guard->clickedButton()) answer = b->text();
        guard->deleteLater();
    }
    co_return answer;
}

QCoro::Task<> tell(QWidget* parent, QString windowTitle, QString text, QString informative,
                   QMessageBox::Icon icon) {
    QMessageBox* box = make(parent, windowTitle, text, informative, icon);
    box->setStandardButtons(QMessageBox::Ok);
    // The keyboard (and a screen reader) on the button, not on the box around it.
    box->setDefaultButton(QMessageBox::Ok);
    co_await ask(box);
}

}  // namespace Alerts

}  // namespace zavora
