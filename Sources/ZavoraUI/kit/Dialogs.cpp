// Awaited dialogs and alerts (see Dialogs.h).
#include "ZavoraUI/kit/Dialogs.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>

#include "ZavoraUI/kit/MessageLook.h"

namespace zavora {

// Both endings of a dialog lead to `done`. Destruction leaves `result` empty, which is how
// `finished` tells it from a real result code, 0 included.
DialogWait::DialogWait(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, [this](int r) {
        // Stored before `done` is emitted, because the waiting task reads it once resumed.
        result = r;
        emit done();
    });
    connect(dialog, &QObject::destroyed, this, [this] { emit done(); });
}

// The wait object lives in the coroutine's frame, so its connections last as long as the task.
// Call it before the dialog ends: an earlier `finished` signal is not seen, and the task would
// then wait for destruction.
QCoro::Task<std::optional<int>> finished(QDialog* dialog) {
    DialogWait wait(dialog);
    co_await qCoro(&wait, &DialogWait::done);
    const std::optional<int> result = wait.result;
    co_return result;
}

QCoro::Task<std::optional<QString>> chosenFile(QFileDialog* dialog) {
    // Qt's own panel, in the program's light or dark look (a desktop's panel keeps the desktop's).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return openAndRead(dialog, [](QFileDialog& d, std::optional<int> result) {
        std::optional<QString> chosen;
        // A selection can exist in a cancelled dialog too, so the result code decides first.
        if (result && *result == QDialog::Accepted && !d.selectedFiles().isEmpty())
            chosen = d.selectedFiles().first();
        return chosen;
    });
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
    // `setTextFormat` on the box covers the main text only. The informative label has to be looked
    // up by Qt's internal object name, after `setInformativeText` has created it; an empty text
    // leaves no label to find.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    MessageLook::apply(box);
    return box;
}

QCoro::Task<QString> ask(QMessageBox* box) {
    // The button's text is copied while the box still exists, as `openAndRead` schedules its
    // deletion right after this reader.
    return openAndRead(box, [](QMessageBox& b, std::optional<int> result) {
        QAbstractButton* pressed = result ? b.clickedButton() : nullptr;
        return pressed ? pressed->text() : QString();
    });
}

QCoro::Task<> tell(QWidget* parent, QString windowTitle, QString text, QString informative,
                   QMessageBox::Icon icon) {
    QMessageBox* box = make(parent, windowTitle, text, informative, icon);
    box->setStandardButtons(QMessageBox::Ok);
    // The keyboard (and a screen reader) on the button, not on the box around it.
    box->setDefaultButton(QMessageBox::Ok);
    // The answer is dropped, since one button leaves nothing to choose; awaiting `ask` also gets
    // the box deleted.
    co_await ask(box);
}

}  // namespace Alerts

}  // namespace zavora
