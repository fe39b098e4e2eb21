// The state of the sector editor: the draft map (a copy; only its name and sectors change here),
// the selected sector, the divider being dragged, the canvas zoom (1–12) and pan, and the track's
// alignment of the line against the background imagery. The canvas, the zoom and alignment
// panels and the side panel read it and call its operations; each operation tells what it
// changed.
//
// The draft reaches the library only through the sheet's "Salvar"; the alignment is different:
// it belongs to the track, and every nudge stores it at once (and reads back what the library
// kept: each direction within ±50 m), so it outlives a cancelled sheet. Without a library the
// alignment moves on screen only. The map line (one point per metre) is traced once, when the
// editor opens: the editor never moves the map's points.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <optional>

#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/TrackMap.h"

namespace zavora {

class SessionDatabase;

class MapEditorState : public QObject {
    Q_OBJECT
public:
    MapEditorState(TrackMap map, SessionDatabase* database, double zoom = 1,
                   QSizeF pan = QSizeF(0, 0), QObject* parent = nullptr);

    const TrackMap& draft() const { return m_draft; }
    const LapTrace& trace() const { return m_trace; }
    const std::optional<qsizetype>& selected() const { return m_selected; }
    const std::optional<qsizetype>& dragging() const { return m_dragging; }
    double zoom() const { return m_zoom; }
    QSizeF pan() const { return m_pan; }
    MapOffset offset() const { return m_offset; }
    // "Salvar" needs a line: at least two points.
    bool canSave() const { return m_draft.points.size() >= 2; }

    // The canvas fit for a canvas of `size` with the background shown or not.
    MapFit fit(QSizeF size, bool imagery) const;
    // The same fit at zoom 1 and no pan, unshifted (what the imagery is fetched around).
    MapFit wholeFit(QSizeF size) const;

    // ---- Canvas
    // A click at `point` (canvas coordinates): near the line it splits the sector there.
    void click(QPointF point, const MapFit& fit);
    // A divider handle dragged to `point`.
    void dragDivider(qsizetype divider, QPointF point, const MapFit& fit);
    void endDrag();
    void setPan(QSizeF pan);
    void select(std::optional<qsizetype> sector);

    // ---- Zoom panel
    void zoomIn();
    void zoomOut();
    void fitWhole();

    // ---- Alignment panel
    // One step in a direction (−1, 0 or 1 each): 0.5 m, or 5 m with Shift or Alt.
    void nudge(int east, int north, Qt::KeyboardModifiers modifiers);
    void resetAlignment();

    // ---- Side panel
    void setName(const QString& name);
    void setSectorName(qsizetype sector, const QString& name);
    void setCornerSectors();
    void setEqualSectors(int count);
    // The merge button of row i: the last row merges into the one before it.
    void merge(qsizetype row);

signals:
    // The sectors changed (count or bounds).
    void sectorsChanged();
    void selectionChanged();
    void viewChanged();  // zoom, pan or dragging
    void offsetChanged();
    void nameChanged();

private:
    void setSelected(std::optional<qsizetype> sector);

    TrackMap m_draft;
    LapTrace m_trace;
    QPointer<SessionDatabase> m_database;
    std::optional<qsizetype> m_selected;
    std::optional<qsizetype> m_dragging;
    double m_zoom;
    QSizeF m_pan;
    MapOffset m_offset;
};

}  // namespace zavora
