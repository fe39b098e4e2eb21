// The popup editor of one lap note: a text field that grows from one to eight lines, and a row
// with the lap's colour dot, the caption (lap and time into the lap), the trash button (stored
// notes only) and the save button. Enter saves unless the text is blank (Shift+Enter starts a new
// line); Escape drops the edit; a click outside closes the popup and saves what was typed. The
// editor only reports: `typedChanged` with the typed text (none while it is blank or equals the
// stored text), `done(save)` and `deleteRequested`; its owner (NotesLayer) stores.
#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

#include "library/SessionTags.h"
#include "ZavoraUI/analysis/notes/NoteRules.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

namespace zavora {

class IconButton;

class NoteEditor : public QFrame {
    Q_OBJECT
public:
    static constexpr int editorWidth = 250;

    NoteEditor(const LapNote& note, const QColor& color, const QString& caption, bool isNew,
               QWidget* parent = nullptr);

    const LapNote& note() const { return m_note; }
    bool isNew() const { return m_isNew; }
    QString text() const;
    void setText(const QString& text);
    // Shows the popup below `anchor` (global coordinates of the pin), kept on its screen.
    void popUp(const QRect& anchor);
    // Leaves the editor as `action` does (the keys and buttons come here too).
    void act(NoteRules::EditorAction action);

signals:
    void typedChanged(const std::optional<LapNote>& typed);
    void done(bool save);
    void deleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void textEdited();
    void fitHeight();

    LapNote m_note;
    bool m_isNew;
    bool m_finished = false;
    QPlainTextEdit* m_field;
    QAbstractButton* m_save;
    IconButton* m_trash = nullptr;
};

}  // namespace zavora
