// The lap note editor (see header). A popup closed by a click outside hides without our action:
// `hideEvent` turns that into the click-outside rule, once.
#include "ZavoraUI/analysis/notes/NoteEditor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// A filled disc 7 pixels across, in the colour given at construction; the editor puts it before
// the caption.
class Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
        setFixedSize(7, 7);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// The save button: the accent's arrow, faded while there is nothing to save.
class SaveButton : public QAbstractButton {
public:
    explicit SaveButton(QWidget* parent) : QAbstractButton(parent) {
        setToolTip(QStringLiteral("Salvar (Enter)"));
        setAccessibleName(QStringLiteral("Salvar (Enter)"));
        setCursor(Qt::PointingHandCursor);
        // Focus by Tab only: a mouse click on the arrow leaves the keyboard focus in the text
        // field.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette palette = Palette::of(this);
        QColor c = isEnabled() ? Palette::orange() : palette.secondaryText();
        // Halves whatever opacity the secondary colour already has, so an opaque colour ends at
        // 0.5.
        if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.5f);
        Icons::paint(p, QRectF(3, 3, 18, 18), QStringLiteral("arrow.up.circle.fill"), c);
        // The whole button is painted here, so the style draws no focus frame and keyboard users
        // depend on this outline.
        if (hasFocus()) {
            p.setPen(QPen(Palette::orange(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
};

}  // namespace

// The editor works on its own copy of the note and reports through signals; it stores nothing
// itself. `isNew` decides whether there is a trash button and is passed to the rules that choose
// how the editor ends.
NoteEditor::NoteEditor(const LapNote& note, const QColor& color, const QString& caption,
                       bool isNew, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_note(note), m_isNew(isNew) {
    // Closing also deletes the editor, so an owner should hold it by a guarded pointer or drop its
    // pointer when the editor ends.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("editorAnotacao"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(editorWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    m_field = new QPlainTextEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Escreva uma anotação…"));
    m_field->setFont(Fonts::sans(Fonts::body));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the field instead of inserting a tab character, which is how the keyboard reaches
    // the save button.
    m_field->setTabChangesFocus(true);
    m_field->setAccessibleName(QStringLiteral("Anotação"));
    // The filter sees the keys before the field does; otherwise Enter would insert a line break.
    m_field->installEventFilter(this);
    column->addWidget(m_field);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new Dot(color, this), 0, Qt::AlignVCenter);
    auto* cap = new QLabel(caption, this);
    cap->setTextFormat(Qt::PlainText);
    cap->setFont(Fonts::mono(Fonts::small));
    cap->setObjectName(QStringLiteral("legendaAnotacao"));
    QPalette pal = cap->palette();
    pal.setColor(QPalette::WindowText, Palette::of(parent).secondaryText());
    cap->setPalette(pal);
    row->addWidget(cap);
    row->addSpacing(8);
    row->addStretch(1);
    if (!isNew) {
        m_trash = new IconButton(QStringLiteral("trash"), QStringLiteral("Excluir anotação"), this);
        m_trash->setIconSize(12);
        connect(m_trash, &IconButton::clicked, this,
                [this] { act(NoteRules::EditorAction::trash); });
        row->addWidget(m_trash);
    }
    m_save = new SaveButton(this);
    m_save->setObjectName(QStringLiteral("salvarAnotacao"));
    connect(m_save, &QAbstractButton::clicked, this,
            [this] { act(NoteRules::EditorAction::saveButton); });
    row->addWidget(m_save);
    column->addLayout(row);

    connect(m_field, &QPlainTextEdit::textChanged, this, &NoteEditor::textEdited);
    // This comes last because it runs `textEdited`, which needs `m_save` and the finished layout.
    // The `typedChanged` it emits reaches nobody, since no caller can connect before the
    // constructor returns.
    setText(note.text);
}

QString NoteEditor::text() const { return m_field->toPlainText(); }

void NoteEditor::setText(const QString& text) {
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    // Called explicitly so that the button state and the height are right even if setting the text
    // signals no change; after a real change it just runs again with the same result.
    textEdited();
}

void NoteEditor::textEdited() {
    const QString t = text();
    const bool blank = NoteRules::blank(t);
    m_save->setEnabled(!blank);
    // `m_note` keeps the text the editor was opened with, so each edit is compared with that and
    // not with the previous keystroke. Listeners get a copy of the note with the typed text, or an
    // empty optional when the rule yields nothing.
    if (const auto typed = NoteRules::typed(t, m_note.text)) {
        LapNote n = m_note;
        n.text = *typed;
        emit typedChanged(n);
    } else {
        emit typedChanged(std::nullopt);
    }
    fitHeight();
}

void NoteEditor::fitHeight() {
    // One to eight lines of the field's font; beyond that it scrolls.
    const QFontMetrics fm(m_field->font());
    // Counts lines as displayed, not paragraphs: a paragraph wrapped onto three lines plus an
    // empty one gives 4. A block not laid out yet reports no lines and counts as one. Twelve lines
    // are held at 8.
    int lines = 0;
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
    lines = std::clamp(lines, 1, 8);
    // With a line spacing of 16 and a document margin of 4, three lines give 3 * 16 + 2 * 4 + 2 =
    // 58 pixels.
    m_field->setFixedHeight(lines * fm.lineSpacing() + 2 * int(m_field->document()->documentMargin()) + 2);
    adjustSize();
}

// Places the editor centred 4 pixels below `anchor`, which is in global coordinates. The size is
// settled first because the position depends on it. If the editor would pass the bottom of the
// screen it goes above the anchor: with the area ending at 1079, a height of 120 and an anchor
// from 980 to 1000, 1004 + 120 is too low, so the top becomes 980 - 120 - 4 = 856. Without a
// screen at the anchor's centre the first position stands.
void NoteEditor::popUp(const QRect& anchor) {
    adjustSize();
    QPoint at(anchor.center().x() - width() / 2, anchor.bottom() + 4);
    if (const QScreen* screen = QApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (at.y() + height() > area.bottom()) at.setY(anchor.top() - height() - 4);
        // The inner maximum keeps the upper bound from falling below the lower one when the editor
        // is wider than the area, since `std::clamp` requires ordered bounds.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

// Every way of ending the editor passes through here: the keys, the two buttons and the click
// outside. The rules turn the action, the blankness of the text and `m_isNew` into one outcome,
// and `m_finished` lets only the first ending count.
void NoteEditor::act(NoteRules::EditorAction action) {
    if (m_finished) return;
    const NoteRules::EditorEnd end =
        NoteRules::end(action, NoteRules::blank(text()), m_isNew);
    switch (end) {
        case NoteRules::EditorEnd::stayOpen:
            // `m_finished` stays false, so a later action can still end the editor.
            return;
        case NoteRules::EditorEnd::closeSaving:
        case NoteRules::EditorEnd::closeDropping:
            // Set before the signal, so a slot that hides the editor does not start a second
            // ending through `hideEvent`. The slot must not delete the editor directly, because
            // `close` still runs on it afterwards.
            m_finished = true;
            emit done(end == NoteRules::EditorEnd::closeSaving);
            break;
        case NoteRules::EditorEnd::removeNote:
            m_finished = true;
            emit deleteRequested();
            break;
    }
    close();
}

bool NoteEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            act(NoteRules::EditorAction::escape);
            return true;
        }
        // Shift with Enter is left to the field and starts a new line; both the main and the
        // keypad Enter count. Returning true keeps the key from the field even when the rules
        // leave the editor open.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            act(NoteRules::EditorAction::enter);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void NoteEditor::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // The `close` in `act` also arrives here, but with `m_finished` already set, so only a hide
    // that came from elsewhere counts as a click outside.
    if (!m_finished) act(NoteRules::EditorAction::clickOutside);
}

}  // namespace zavora
