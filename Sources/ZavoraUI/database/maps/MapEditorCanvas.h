// The sector editor's canvas: the map line over the chosen background imagery, a dark bed under
// the sectors drawn in alternating colours (the selected one wider, in yellow), the start/finish
// mark across the line's first point, a round orange handle on every divider and a numbered
// label beside the middle of every sector. A click near the line (within 24 points) splits the
// sector there; dragging a handle moves its divider to the line's point nearest the pointer,
// 5 m short of its neighbours; a click on a label selects its sector; dragging anywhere else pans.
// The zoom panel sits in the top-right corner and, while a background is shown, the alignment
// panel in the bottom-left one; the imagery's credit in the bottom-right.
//
// From the keyboard the canvas is one stop of the Tab round whose sector labels and divider
// handles Tab walks in reading order (each sector's label, then the handle that ends it), with a
// ring round the current one; Return or Space on a label selects its sector, on a handle the
// sector it ends. A screen reader reads each as a button of its own (PaintedPieces).
//
// The imagery is fetched once for a region 1.6 times the whole line's view at three times the
// canvas size, so zooming and panning only move the picture (`MapBackdrop`, shared with the
// analysis map card); the alignment moves the line, never the picture.
#pragma once

#include <QPointF>
#include <QWidget>
#include <optional>

#include "ZavoraUI/kit/PaintedPieces.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "ZavoraUI/mapdraw/MapFit.h"

namespace zavora {

class Clock;
class MapAlignPanel;
class MapEditorState;
class MapImagery;
class MapZoomPanel;
class Settings;

class MapEditorCanvas : public PaintedPieces {
    Q_OBJECT
public:
    MapEditorCanvas(MapEditorState& state, Settings& settings, MapImagery& imagery, Clock& clock,
                    QWidget* parent = nullptr);

    MapBackground background() const;
    // The fit of the canvas now.
    MapFit fit() const;
    // Where divider i's handle and sector i's label are drawn (canvas coordinates).
    std::optional<QPointF> handlePoint(qsizetype divider) const;
    std::optional<QPointF> labelPoint(qsizetype sector) const;
    // Every sector's label, none touching another or a panel over the map.
    std::vector<std::optional<QPointF>> labelPoints() const;
    // The canvas point of the line at a distance along it.
    QPointF pointAt(double distance) const;

    MapZoomPanel* zoomPanel() const { return m_zoom; }
    MapAlignPanel* alignPanel() const { return m_align; }
    const MapBackdrop& backdrop() const { return m_backdrop; }

    int pieceCount() const override { return int(pieces().size()); }
    QRect pieceRect(int piece) const override;
    QString pieceName(int piece) const override;
    QString pieceHelp(int piece) const override;
    void pressPiece(int piece) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A label (of sector `index`) or a divider handle (ending sector `index`), where it is drawn.
    struct Piece {
        bool handle = false;
        qsizetype index = 0;
        QPointF at;
    };
    std::vector<Piece> pieces() const;
    // The keyboard goes on from the label or handle clicked.
    void keyboardOn(bool handle, qsizetype index);
    // The panels drawn over the map (zoom, alignment), which the sector labels keep clear of.
    QList<QRectF> overMap() const;
    std::optional<qsizetype> handleAt(QPointF point) const;
    std::optional<qsizetype> labelAt(QPointF point) const;
    void backgroundChanged();
    void place();

    MapEditorState& m_state;
    Settings& m_settings;
    MapImagery& m_imagery;
    MapBackdrop m_backdrop;
    MapCredit* m_credit;
    MapZoomPanel* m_zoom;
    MapAlignPanel* m_align;
    // The press being followed: a handle drag, or a background press that becomes a pan after
    // 4 points of movement or a click when released before.
    std::optional<QPointF> m_press;
    std::optional<qsizetype> m_handle;
    bool m_panning = false;
    QSizeF m_panStart;
};

}  // namespace zavora
