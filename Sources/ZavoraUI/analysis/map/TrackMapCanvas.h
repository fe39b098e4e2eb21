// The map area of the track map card: the reference lap as a wide band, the shown laps in their
// colours, the focused sector, the sector boundaries, a dot per lap at the cursor, the sector
// labels and, below them, the chosen background, all on a square canvas rotated by the track's
// rotation and centred on the area; the background's credit sits unrotated in the bottom-right
// corner. It takes the map gestures: drag to pan, double click to fit, the wheel to zoom about
// the pointer, trackpad scrolling to pan, pinch and smart zoom where the desktop sends them.
//
// Drawing is split so that a cursor move stays cheap: everything but the cursor dots is painted
// once into a cached image (again only when the model, the view or the size changes) and a cursor
// move repaints only the squares of the old and the new dots. The background is drawn from a copy
// already scaled to the view's scale (made off the GUI thread, for the canvas square and a margin
// around it; a newly loaded picture comes with it), so a pan or rotate frame only places that
// copy; while a gesture runs (a drag, wheel steps, pinches, turns) the copy is stretched without
// filtering (and, at pixel ratios of 2 and more, the traces are stroked without edge smoothing),
// and once the gesture has rested for `settleMs` the frame is drawn again filtered and smooth and
// a copy at the new scale is made. A drag or a turn strokes the traces once, with a margin round
// the view, and each of its frames places them again; a zoom strokes them at every step. The
// decisions (fits, zoom and pan rules, where a label goes) come from MapFit and MapView; this
// widget only draws them. While a divider of the board resizes the card (`CardTile::liveResize`)
// the cached image is shown centred at the new size instead of being drawn again (the fitted map
// stays centred, so it lands about where a new drawing puts it); the exact drawing follows when
// the drag ends.
//
// Each sector has a numbered round badge beside the middle of its stretch, upright whatever the
// rotation; its help names the sector, and a click opens the rename popup above it. From the
// keyboard the map is one stop of the Tab round whose badges Tab walks in turn (a ring round the
// badge), and Return or Space opens the rename popup on it; a screen reader reads each badge as a
// button of its own (PaintedPieces).
#pragma once

#include <QImage>
#include <QPointer>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/analysis/map/MapView.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/PaintedPieces.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "ZavoraUI/mapdraw/MapFit.h"
#include "analysis/model/AnalysisState.h"

class QPainter;

namespace zavora {

class Clock;
struct Palette;
class ClockTimer;
class MapCredit;
class Settings;

// The pieces are the badges in the order of `labelRects`.
class TrackMapCanvas : public PaintedPieces {
    Q_OBJECT
public:
    static constexpr int settleMs = 150;

    TrackMapCanvas(AnalysisState& state, Settings& settings, MapImagery& imagery, Clock& clock,
                   std::function<bool()> byTime, QWidget* parent = nullptr);
    ~TrackMapCanvas() override;

    const MapView& view() const { return m_view; }
    // Replaces the zoom and pan (the fit button, tests).
    void setView(const MapView& view);
    // Zooms to the focused sector (when there is one).
    bool showFocus();
    // The track's rotation in degrees clockwise (0 without a library), a turn not yet written
    // included.
    double rotation() const;
    // Turns the map by `delta` degrees clockwise at once; the library is written once the turns
    // have rested for `settleMs` (a run of presses is one write), or earlier by `writeTurn`, which
    // the canvas's end and the program's end call too.
    void turn(double delta);
    void writeTurn();
    MapBackground background() const;
    const MapBackdrop& backdrop() const { return m_backdrop; }
    MapBackdrop& backdrop() { return m_backdrop; }
    // Where the dot of each shown lap is, in widget coordinates (none outside its trace).
    std::vector<std::optional<QPointF>> cursorPoints();
    // The sector badges: a round label of this side, centred where the sector's label point
    // falls (kept inside the map area), with the sector's 1-based number.
    static constexpr double labelSide = 20;
    // The badges' squares by sector index, in widget coordinates, in drawing order.
    std::vector<std::pair<int, QRectF>> labelRects();
    // The sector whose badge is under `point`, if any.
    std::optional<int> labelAt(QPointF point);
    // The badge's help: "<name>: clique para renomear" ("Setor N" without a name).
    static QString labelHelp(int number, const QString& name);
    // A click at `point`: on a badge it opens the sector's rename popup above it (true);
    // elsewhere nothing happens (false).
    bool renameAt(QPointF point);
    // Opens the rename popup on the sector of index `sector` (its badge must be shown).
    bool renameSector(int sector);

    int pieceCount() const override;
    QRect pieceRect(int piece) const override;
    QString pieceName(int piece) const override;
    QString pieceHelp(int piece) const override;
    void pressPiece(int piece) override;
    // The rename popup while it is open, and the sector it renames.
    SectorRenameView* renameView() const { return m_rename.data(); }
    std::optional<int> renaming() const { return m_renaming; }
    // Whether a gesture is running (frames drawn unfiltered until it rests).
    bool moving() const { return m_moving; }
    // Whether the background is drawn from a copy made for the current scale (tests).
    bool backdropScaledForView() const;
    // Counts the times the traces were stroked into the layer kept between repaints at rest
    // (a new background picture is drawn under them without stroking them again).
    quint64 tracesDrawn() const { return m_tracesDrawn; }

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The square of the badge the keyboard is on, when it has the focus.
    std::optional<QRectF> focusedBadge();
    std::optional<int> pieceSector(int piece) const;
    // The cached image centred in a canvas of another size, with the dots (a divider drag).
    void paintCentred(const Palette& pal);
    // The cursor's dot on each shown lap, moved by `offset`.
    void paintDots(QPainter& p, const Palette& pal, QPointF offset);
    struct Frame {
        const LapTrace* reference = nullptr;
        double rotation = 0;
        MapFit fit;
        double side = 0;  // canvas side D
        QTransform toWidget;
        MapOffset shift;
    };
    std::optional<Frame> frame();
    void invalidate();
    void backdropChanged();
    void pictureChanged();
    MapBackdrop::Prepare preparer();
    void cursorMoved();
    void focusChanged();
    void referenceChanged();
    void paintTraces(QPainter& p, const Frame& f, bool imagery);
    void paintLabels(QPainter& p, const Frame& f);
    QRectF dotsBounds(const std::vector<std::optional<QPointF>>& points) const;
    // A gesture frame: `rigid` when it moves the map without zooming it (a drag, a turn).
    void gesture(bool rigid);
    void paintMovedTraces(QPainter& lp, const Frame& f, bool imagery);
    void paintBackdrop(QPainter& p, const Frame& f);
    void scaleBackdrop(const QRectF& placement, double side, qreal dpr, const QColor& ground);
    void updateBackdrop(const Frame& f);
    void viewEdited();

    AnalysisState& m_state;
    Settings& m_settings;
    MapImagery& m_imagery;
    std::function<bool()> m_byTime;
    MapView m_view;
    MapBackdrop m_backdrop;
    MapCredit* m_credit;
    QImage m_layers;  // everything but the cursor dots, at device pixels
    bool m_layersValid = false;
    bool m_layersDark = false;  // the appearance the layers were drawn in
    // The traces and sector marks over a transparent ground, at device pixels, kept while the
    // map rests; `m_tracesImagery` is whether they were drawn as over imagery (the band's veil).
    // `m_tracesFit` and `m_tracesToWidget` are the view they were stroked for.
    QImage m_traces;
    bool m_tracesValid = false;
    bool m_tracesImagery = false;
    MapFit m_tracesFit;
    QTransform m_tracesToWidget;
    quint64 m_tracesDrawn = 0;
    bool m_moving = false;
    bool m_rigid = false;  // the running gesture only moves or turns the map
    // The traces stroked for a gesture that moves the map without zooming it, over a margin round
    // the view, and the view they were stroked for (see paintMovedTraces).
    struct Moved {
        QImage image;
        bool valid = false;
        bool imagery = false;
        bool dark = false;
        double margin = 0;
        MapFit fit;
        QTransform toWidget;
    };
    Moved m_moved;
    Clock& m_clock;
    std::unique_ptr<ClockTimer> m_settle;
    // The background scaled for a view: `image` (device pixels) shows the part `rect` of the
    // canvas square when the picture was placed at `placement`.
    struct Scaled {
        QImage image;
        qint64 picture = 0;  // the picture's cacheKey
        QRectF placement;
        QRectF rect;
        qreal dpr = 0;
        QColor ground;  // the card colour under the picture (the copy is opaque)
    };
    Scaled m_scaled;
    quint64 m_scaling = 0;  // ticket of the copy being made
    std::optional<Scaled> m_wanted;  // what that copy will be
    // A turn shown but not yet written to the library.
    struct Turn {
        QPointer<SessionDatabase> db;
        QString track;
        double degrees = 0;
    };
    std::optional<Turn> m_turn;
    std::unique_ptr<ClockTimer> m_turnWrite;
    bool m_writingTurn = false;
    std::vector<std::optional<QPointF>> m_dots;
    std::optional<QPointF> m_hover;
    std::optional<QPointF> m_press;
    QSizeF m_panStart;
    bool m_dragging = false;
    OptionalSectorFocus m_lastFocus;
    QPointer<SectorRenameView> m_rename;
    std::optional<int> m_renaming;
    double m_lastLength = -1;
};

}  // namespace zavora
