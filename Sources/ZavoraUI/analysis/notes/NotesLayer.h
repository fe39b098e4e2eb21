// The lap notes over one chart: a pin per note of the shown laps on the chart's channel, a
// preview bubble while the pointer rests on a pin, the editor popup on a click, "Excluir
// anotação" in a pin's context menu, and the draft of a note being added. The layer is not a
// widget of its own: its pins and bubble are children of the chart (the host), so the chart keeps
// every pointer event that no pin takes (hover, zoom drag, context menu, drops).
//
// The host says where a note stands (`Place`: its point on the chart, or none when it lies
// outside the visible stretch, on a lap the chart does not draw, or where the lap has no value)
// and calls `relayout` when that may have changed; the layer follows the library itself. Stored
// notes show only while notes are switched on ("analiseAnotacoes"); a draft shows either way.
// The draft's editor opens as soon as its pin exists. Pins are deleted later, never under their
// own click.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QUuid>
#include <functional>
#include <optional>

#include "analysis/model/LapKey.h"
#include "library/SessionTags.h"
#include "ZavoraUI/analysis/notes/NoteEditor.h"

class QWidget;

namespace zavora {

class AnalysisState;
class NoteEditor;
class NotePin;
class NotePreview;
class NotesWatch;

class NotesLayer : public QObject {
    Q_OBJECT
public:
    using Place = std::function<std::optional<QPointF>(const LapKey&, const LapNote&)>;

    NotesLayer(AnalysisState& state, const QString& channel, QWidget* host);
    ~NotesLayer() override;

    void setPlace(Place place) { m_place = std::move(place); }
    void setHidden(bool hidden);
    bool hidden() const { return m_hidden; }
    // Places, adds and removes pins from the model and the host's `Place`.
    void relayout();

    // Starts adding a note on lap `k`: its pin shows and its editor opens.
    void setDraft(const LapKey& k, const LapNote& note);
    bool hasDraft() const { return m_draft.has_value(); }

    // Opens the editor of a note that has a pin.
    void open(const QUuid& id);
    NoteEditor* editor() const { return m_editor.data(); }
    // The pins shown, by note id (tests and accessibility).
    QList<NotePin*> pins() const;
    NotePin* pin(const QUuid& id) const;
    const NotePreview* preview() const { return m_preview; }

    // Pin events.
    void hovered(const QUuid& id, bool inside);
    void removeRequested(const LapKey& k, const QUuid& id);

private:
    struct Item {
        LapKey k;
        LapNote note;
    };
    void close(const LapKey& k, bool save);
    void showPreview();
    const Item* item(const QUuid& id) const;

    AnalysisState& m_state;
    QString m_channel;
    QWidget* m_host;
    NotesWatch* m_watch;
    Place m_place;
    bool m_hidden = false;
    QList<Item> m_items;
    QHash<QUuid, NotePin*> m_pins;
    NotePreview* m_preview;
    QPointer<NoteEditor> m_editor;
    std::optional<QUuid> m_open;
    std::optional<QUuid> m_hover;
    std::optional<LapNote> m_typed;
    std::optional<Item> m_draft;
};

}  // namespace zavora
