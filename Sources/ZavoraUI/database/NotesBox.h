// A box for a multi-line notes editor (the session inspector's "Notas", a registry record's
// notes): the editor without a frame of its own, on the detail colour inside a rounded 1 px
// outline, with the focus ring of the application's fields around it while the editor has the
// keyboard, so a keyboard user sees where typing goes.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace zavora {

class NotesBox : public QWidget {
    Q_OBJECT
public:
    // Takes `edit` into the box, `height` px tall in all.
    NotesBox(QPlainTextEdit* edit, int height, QWidget* parent = nullptr);

    QPlainTextEdit* edit() const { return m_edit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_edit;
};

}  // namespace zavora
