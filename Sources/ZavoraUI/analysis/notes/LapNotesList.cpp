// The notes list of one lap (see header). Rows are rebuilt from the model on every change; the
// old rows are hidden and deleted later, so a row's own button may cause the change (a removal)
// without being destroyed under its click.
#include "ZavoraUI/analysis/notes/LapNotesList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"
#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/notes/NoteRules.h"
#include "ZavoraUI/analysis/notes/NotesWatch.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// A row's main button: the note's text over its time and channel, the whole area clickable.
QPushButton* noteButton(const QString& text, const QString& line, int textWidth,
                        QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Ir até este ponto"));
    button->setAccessibleName(text);
    button->setAccessibleDescription(QStringLiteral("Ir até este ponto"));
    // The height policy set here is provisional: the last lines of this function replace it with
    // Fixed once both labels have their sizes.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(3);
    auto* body = new QLabel(text, button);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFont(Fonts::sans(Fonts::label));
    body->setObjectName(QStringLiteral("textoAnotacao"));
    auto* sub = new QLabel(line, button);
    sub->setTextFormat(Qt::PlainText);
    sub->setFont(Fonts::mono(10));
    sub->setObjectName(QStringLiteral("linhaAnotacao"));
    QPalette p = sub->palette();
    p.setColor(QPalette::WindowText, Palette::of(parent).secondaryText());
    sub->setPalette(p);
    // The two labels cover the button's area, so they let mouse events through and a click on the
    // text lands on the button itself.
    for (QLabel* label : {body, sub}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The width is known, so the wrapped height is exact (a label's own guess is taller).
        label->setFixedWidth(textWidth);
        // A height that is not positive would collapse the label, so the size hint takes over in
        // that case.
        const int height = label->heightForWidth(textWidth);
        label->setFixedHeight(height > 0 ? height : label->sizeHint().height());
        column->addWidget(label);
    }
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// The watch and the column are created in the initializer list because the refresh at the end of
// the body already uses both. Of the settings only the axis key rebuilds the rows, so the value
// that `jump` writes under `notesKey` does not replace the row being clicked.
LapNotesList::LapNotesList(AnalysisState& state, LapKey lap, Settings& settings, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_lap(lap),
      m_settings(settings),
      m_watch(new NotesWatch(state, this)),
      m_column(new QVBoxLayout(this)) {
    setFixedWidth(listWidth);
    m_column->setContentsMargins(12, 4, 12, 4);
    m_column->setSpacing(0);
    connect(m_watch, &NotesWatch::changed, this, &LapNotesList::refresh);
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(axisKey)) refresh();
    });
    refresh();
}

// Read from the settings at each call, so a click uses the axis chosen at that moment and not the
// one in force when the row was built.
bool LapNotesList::byTime() const { return axisByTime(m_settings); }

void LapNotesList::refresh() {
    m_watch->follow();
    // Null on the first call, made from the constructor. Later the old container leaves the column
    // before the new one enters it, and since all rows are its children, this one deletion takes
    // them and their connections along.
    if (m_rows) {
        m_rows->hide();
        m_column->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_rows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<LapNote> notes = m_state.notes(m_lap);
    // Counts notes, not widgets: it is 0 while the "no notes" label is shown, and the rules
    // between rows are left out.
    m_rowCount = int(notes.size());
    const QHash<QString, QString> names = NoteRules::channelNames(m_state.channels());
    const Palette palette = Palette::of(this);
    if (notes.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Nenhuma anotação nesta volta."), m_rows);
        none->setFont(Fonts::sans(Fonts::label));
        QPalette p = none->palette();
        p.setColor(QPalette::WindowText, palette.secondaryText());
        none->setPalette(p);
        none->setContentsMargins(0, 8, 0, 8);
        rows->addWidget(none);
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const LapNote note = notes[i];
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("linhaNota"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(8);
        // The row's width less its margins, the trash button and the gaps.
        const int textWidth = listWidth - 24 - 8 - 21 - 8;
        // With `listWidth` 260 the text gets 260 - 24 - 8 - 21 - 8 = 199 pixels. The button adds
        // its own side margins of 4 each, which makes 207; with the row's spacing of 8 and the 21
        // of the trash button that is 236, exactly what the column's two margins of 12 leave. A
        // change to any of these numbers has to be carried over to `textWidth`.
        QPushButton* go = noteButton(
            note.text, NoteRules::listLine(m_state.lapTime(m_lap, note), names, note.channel),
            textWidth, row);
        // The note is captured by value because `notes` is gone when this function returns, while
        // the row stays clickable for much longer.
        connect(go, &QPushButton::clicked, this, [this, note] { jump(note); });
        auto* trash = new IconButton(QStringLiteral("trash"), QStringLiteral("Excluir anotação"),
                                     row);
        trash->setIconSize(11);
        connect(trash, &IconButton::clicked, this, [this, note] { remove(note); });
        line->addWidget(go, 1, Qt::AlignTop);
        line->addWidget(trash, 0, Qt::AlignTop);
        rows->addWidget(row);
        // A rule goes between two rows and not after the last: three notes get two rules, a single
        // note none.
        if (i + 1 < notes.size()) {
            auto* rule = new QFrame(m_rows);
            rule->setFixedHeight(1);
            // A plain child widget does not paint its Window colour by itself; without this the
            // rule would be invisible.
            rule->setAutoFillBackground(true);
            QPalette p = rule->palette();
            p.setColor(QPalette::Window, palette.rule());
            rule->setPalette(p);
            rows->addWidget(rule);
        }
    }
    m_column->addWidget(m_rows);
    // A child created under a parent already on screen starts hidden, and a layout skips hidden
    // widgets, so the rows must be shown before `adjustSize` measures the new height.
    m_rows->show();
    adjustSize();
}

// The pins are switched on first, then the charts move to the note, and `jumped` goes out last, so
// whoever listens finds the view already in place.
void LapNotesList::jump(const LapNote& note) {
    m_settings.setValue(QString::fromLatin1(notesKey), true);
    m_state.show(m_lap, note, byTime());
    emit jumped();
}

// Only the id is used, so the rest of the captured copy may be out of date. The rows are not
// touched here; the rebuild comes from the watch's `changed` signal.
void LapNotesList::remove(const LapNote& note) { m_state.removeNote(m_lap, note.id); }

}  // namespace zavora
