// Window-modal dialogs awaited from coroutines: a dialog is opened with open() (never exec()
// inside a coroutine) and the task resumes, through the event loop, when it finishes or when it
// is destroyed with its parent (then with no answer, so a closing window never leaves a task
// waiting forever).
//
// Alerts are QMessageBoxes with explicit roles, in the kit's look (MessageLook: the set's icons,
// room for the whole title); their texts often hold file names, so both the main and the
// informative text are plain text, never markup.
#pragma once

#include <QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <optional>
#include <type_traits>

class QDialog;

class QFileDialog;

namespace zavora {

class DialogWait : public QObject {
    Q_OBJECT
public:
    explicit DialogWait(QDialog* dialog);
    std::optional<int> result;

signals:
    void done();
};

// Waits until `dialog` (already open) finishes; its result, or none when it was destroyed.
QCoro::Task<std::optional<int>> finished(QDialog* dialog);
// Opens `dialog` and waits until it finishes; then hands it, with its result, to `read` and
// deletes it (later). What `read` made of it, or an empty answer when the dialog was destroyed
// before it could be read (with a closing window).
template <typename Dialog, typename Read,
          typename Answer = std::invoke_result_t<Read&, Dialog&, std::optional<int>>>
QCoro::Task<Answer> openAndRead(Dialog* dialog, Read read) {
    const QPointer<Dialog> guard(dialog);
    dialog->open();
    const std::optional<int> result = co_await finished(dialog);
    Answer answer{};
    if (guard) {
        answer = read(*guard, result);
        guard->deleteLater();
    }
    co_return answer;
}
// Opens `dialog` (a file chooser for one file; Qt's own panel, which follows the program's
// appearance) and waits: the chosen file, or none when the user cancelled or the dialog was
// destroyed. The dialog is deleted afterwards.
QCoro::Task<std::optional<QString>> chosenFile(QFileDialog* dialog);

namespace Alerts {
// A message box with `text` as its main text and `informative` below it, both plain text.
QMessageBox* make(QWidget* parent, const QString& windowTitle, const QString& text,
                  const QString& informative, QMessageBox::Icon icon = QMessageBox::NoIcon);
// Opens `box` window-modally and waits: the text of the button the user pressed, or an empty
// text (closed otherwise, or destroyed). The box is deleted afterwards.
QCoro::Task<QString> ask(QMessageBox* box);
// An alert with the single default button.
QCoro::Task<> tell(QWidget* parent, QString windowTitle, QString text, QString informative,
                   QMessageBox::Icon icon = QMessageBox::Information);
}  // namespace Alerts

}  // namespace zavora
