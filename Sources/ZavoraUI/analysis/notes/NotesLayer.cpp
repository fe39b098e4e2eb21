// The notes over one chart (see header). Editing follows three values: the note whose editor is
// open, what its editor last reported as typed, and the draft being added; closing the editor
// stores the typed text when asked to save and clears all three.
#include "ZavoraUI/analysis/notes/NotesLayer.h"

#include <QWidget>

#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "ZavoraUI/analysis/notes/NoteEditor.h"
#include "ZavoraUI/analysis/notes/NotePin.h"
#include "ZavoraUI/analysis/notes/NoteRules.h"
#include "ZavoraUI/analysis/notes/NotesWatch.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
// Keeps the pins, the bubble and the editor of one chart in step with the model. `relayout`
// gathers the notes into m_items, asks m_place for their points and matches pins to notes by id;
// `open`, `hovered` and `showPreview` then look up those results. m_open and m_hover decide which
// pins are enlarged and whether the bubble shows. The editor's reports are checked against m_open,
// so one already closed changes nothing. Saving and removing go to the model, whose changes return
// through the watch as another `relayout`.
QColor lapColor(AnalysisState& state, const LapKey& k) {
    if (const auto rgb = LapColors::components(state.colorHex(k)))
        return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
    return Palette::orange();
}
}  // namespace

NotesLayer::NotesLayer(AnalysisState& state, const QString& channel, QWidget* host)
    : QObject(host),
      m_state(state),
      m_channel(channel),
      m_host(host),
      m_watch(new NotesWatch(state, this)),
      m_preview(new NotePreview(host)) {
    connect(m_watch, &NotesWatch::changed, this, &NotesLayer::relayout);
}

NotesLayer::~NotesLayer() {
    if (m_editor) {
        // Disconnected before closing, so that the editor's last report cannot start a save and a
        // relayout, with new pins, in a layer being destroyed.
        m_editor->disconnect(this);
        m_editor->close();
    }
}

void NotesLayer::setHidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    relayout();
}

void NotesLayer::relayout() {
    // Must come before m_items and m_pins are touched: when the library is another one, this emits
    // `changed` and runs a whole nested `relayout`. The nested call finds the library already
    // followed and does not recurse further.
    m_watch->follow();
    m_items.clear();
    if (!m_hidden) {
        for (const auto& [k, trace] : m_state.shownLaps())
            for (const LapNote& note : m_state.notes(k, m_channel)) m_items.append({k, note});
    }
    if (m_draft) {
        bool stored = false;
        // A draft already saved comes from the model as well. Listing it twice would make two pins
        // for one id, and m_pins would keep track of just the second.
        for (const LapNote& n : m_state.notes(m_draft->k)) stored = stored || n.id == m_draft->note.id;
        if (!stored) m_items.append(*m_draft);
    }
    const bool dark = Palette::of(m_host).dark;
    QHash<QUuid, NotePin*> kept;
    for (const Item& item : m_items) {
        const std::optional<QPointF> point = m_place ? m_place(item.k, item.note) : std::nullopt;
        if (!point) continue;
        // Taking each pin still needed out of m_pins leaves there those whose note is gone or has
        // no point now; the loop below drops them. Reuse keeps a pin's focus and hover across
        // relayouts.
        NotePin* pin = m_pins.take(item.note.id);
        if (!pin) pin = new NotePin(*this, item.k, item.note, m_host);
        pin->set(item.k, item.note, lapColor(m_state, item.k), *point, dark);
        pin->setActive(m_hover == item.note.id || m_open == item.note.id);
        pin->show();
        pin->raise();  // later items (the draft) on top
        kept.insert(item.note.id, pin);
    }
    for (NotePin* gone : std::as_const(m_pins)) {
        gone->hide();
        gone->deleteLater();
    }
    m_pins = kept;
    // m_open is left alone here, so an editor stays open when its pin moves out of view.
    if (m_hover && !m_pins.contains(*m_hover)) m_hover.reset();
    showPreview();
}

void NotesLayer::setDraft(const LapKey& k, const LapNote& note) {
    const bool fresh = !m_draft || m_draft->note.id != note.id;
    // Closing clears m_draft, so it has to happen before the new draft is assigned. A repeated
    // call with the same note id just updates the draft and leaves its editor open.
    if (fresh && m_editor) m_editor->close();  // an open editor ends first, saving its text
    m_draft = Item{k, note};
    relayout();
    if (fresh) open(note.id);
}

QList<NotePin*> NotesLayer::pins() const { return m_pins.values(); }

NotePin* NotesLayer::pin(const QUuid& id) const { return m_pins.value(id); }

const NotesLayer::Item* NotesLayer::item(const QUuid& id) const {
    for (const Item& i : m_items)
        if (i.note.id == id) return &i;
    return nullptr;
}

void NotesLayer::open(const QUuid& id) {
    if (m_editor) {
        if (m_open == id) return;
        m_editor->close();  // closing the other one saves what it had typed
    }
    // Looked up only after the other editor has closed, because that runs `relayout`, which
    // rebuilds m_items and may drop pins. The item is copied below for the same reason: a pointer
    // into m_items lasts only until the next relayout.
    NotePin* pin = m_pins.value(id);
    const Item* it = item(id);
    if (!pin || !it) return;
    const Item current = *it;
    m_open = id;
    m_typed.reset();
    const bool isNew = m_draft && m_draft->note.id == id;
    auto* editor = new NoteEditor(
        current.note, lapColor(m_state, current.k),
        NoteRules::caption(m_state.label(current.k), m_state.lapTime(current.k, current.note)),
        isNew, m_host);
    m_editor = editor;
    connect(editor, &NoteEditor::typedChanged, this,
            [this, id](const std::optional<LapNote>& typed) {
                if (m_open == id) m_typed = typed;
            });
    const LapKey k = current.k;
    connect(editor, &NoteEditor::done, this, [this, k, id](bool save) {
        if (m_open == id) close(k, save);
    });
    connect(editor, &NoteEditor::deleteRequested, this, [this, k, id] {
        // Cleared before the removal, which can itself lead to a relayout. A later `done` from
        // this editor then fails the m_open test and cannot store the note again.
        m_typed.reset();
        m_open.reset();
        m_draft.reset();
        removeRequested(k, id);
        relayout();
    });
    pin->setActive(true);
    m_preview->hide();
    editor->popUp(QRect(pin->mapToGlobal(QPoint(0, 0)), pin->size()));
}

void NotesLayer::close(const LapKey& k, bool save) {
    const std::optional<LapNote> typed = m_typed;
    // The three values are cleared before saving, since the save can trigger a relayout that must
    // no longer see a draft or an open note. The relayout at the end is still needed when nothing
    // is stored: it removes an abandoned draft's pin and shrinks the others.
    m_typed.reset();
    m_open.reset();
    m_draft.reset();
    if (save && typed) m_state.saveNote(k, *typed);
    relayout();
}

void NotesLayer::hovered(const QUuid& id, bool inside) {
    if (inside)
        m_hover = id;
    else if (m_hover == id)
        m_hover.reset();
    if (NotePin* pin = m_pins.value(id)) pin->setActive(inside || m_open == id);
    showPreview();
}

void NotesLayer::showPreview() {
    const Item* it = m_hover ? item(*m_hover) : nullptr;
    NotePin* pin = m_hover ? m_pins.value(*m_hover) : nullptr;
    // `it` is null when nothing is hovered, so testing it first keeps *m_hover from being read
    // while empty.
    if (!it || !pin || m_open == *m_hover || it->note.text.isEmpty()) {
        m_preview->hide();
        return;
    }
    m_preview->showFor(it->note.text, pin->point());
}

void NotesLayer::removeRequested(const LapKey& k, const QUuid& id) {
    m_state.removeNote(k, id);
}

}  // namespace zavora
