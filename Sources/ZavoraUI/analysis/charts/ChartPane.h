// One chart of the charts card: the values of one channel for every shown lap, in the laps'
// colours, against the card's shared axis. The pointer moves the analysis cursor (never in the
// left margin, never while a video plays); with the zoom armed, a drag across the plot selects a
// stretch that becomes the zoom range on release (when wider than 1 % of what is shown) and
// disarms the zoom; the left strip drags the chart onto another to reorder the card; the context
// menu adds a note on the lap nearest the pointer and hides or shows the notes; a legend reads
// each lap's value at the cursor.
//
// The plot's still part (grid, title, curves) is kept in an image keyed by the laps, their
// colours, the visible stretch, the size, the pixel ratio and the appearance; a cursor move
// repaints only the strips the cursor leaves and reaches and the legend's box, from that image,
// with the legend's lap labels measured once per change of laps and the legend itself kept as a
// picture without its values, so that a move draws only the values over it. The series (axis positions and
// values per shown lap) are rebuilt only when the laps, sessions, reference or axis change.
// While a divider of the board is dragged (`CardTile::liveResize`), a chart whose size changed
// shows its image as it was drawn (cut at the new size, or with the card's colour beyond it)
// instead of drawing it again, and keeps the frame it was drawn in for the cursor, legend, notes
// and pointer, so all of them stay where the curves are; the exact drawing follows when the drag
// ends.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;

#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/analysis/charts/PlotPainter.h"

namespace zavora {

class AnalysisState;
class NotesLayer;
class Settings;
struct LapNote;

class ChartPane : public QWidget {
    Q_OBJECT
public:
    ChartPane(AnalysisState& state, Settings& settings, const QString& id, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    void setChannel(const QString& name, const QString& unit);
    QString name() const { return m_name; }
    const QString& unit() const { return m_unit; }
    void setByTime(bool byTime);
    bool byTime() const { return m_byTime; }

    // The chart's current frame, series and colours (computed on demand).
    const ChartMath::Frame& frame();
    const std::vector<ChartMath::Series>& series();
    NotesLayer* notes() const { return m_notes; }
    bool targeted() const { return m_targeted; }
    // The point of a note on this chart, or none (see NotesLayer).
    std::optional<QPointF> place(const LapKey& k, const LapNote& note);
    // Adds a note on the lap nearest to (x, y) (a context menu's "Adicionar anotação").
    void annotate(QPointF at);
    bool canAnnotate(QPointF at);
    // The drag payload of the reorder strip: the channel id as text.
    static QMimeData* dragData(const QString& id);

    static constexpr int handleWidth = 22;

    // The charts that share this one's card: when one of them paints a stale plot, it draws the
    // stale plots of all of them in parallel.
    void setSiblings(std::function<QList<ChartPane*>()> siblings) {
        m_siblings = std::move(siblings);
    }
    // Draws the still part of every stale chart of `panes`, side by side on the thread pool.
    static void renderStills(const QList<ChartPane*>& panes);
    // The still part as last drawn (tests look at what it was drawn for).
    const QImage& still() const { return m_still; }
    // Where the legend lies now, how many laps it lists (empty and 0 without shown laps), their
    // labels and values as drawn, how many laps it leaves out (told as "+N"), and whether the
    // rows show their labels.
    QRectF legendRect() { return legend().box; }
    std::size_t legendRows() { return legend().rows.size(); }
    QStringList legendLabels();
    QStringList legendValues();
    std::size_t legendLeftOut() { return legend().more; }
    bool legendNamed() { return legend().labelW > 0; }

signals:
    // Text dropped on the chart (a chart id dragged by its reorder strip).
    void dropped(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void seriesChanged();
    void colorsChanged();
    void stretchChanged();
    void ensure();
    void scheduleNotes();
    // The legend at the cursor: a row per lap (swatch, label, value) in its box, in one column or
    // side by side in several.
    struct Legend {
        struct Row {
            QColor color;
            QString label, value;
            double valueWidth = 0;
        };
        std::vector<Row> rows;
        std::size_t more = 0;  // laps left out, told on the last line
        std::size_t columns = 1;
        double labelW = 0, valueW = 0, unitW = 0, rowH = 0;
        QRectF box;

        // Where row `i` starts (its swatch's left, its top) inside the box, and where its value
        // column starts: rows run down a column, then on in the next.
        QPointF origin(std::size_t i) const;
        double valueLeft(std::size_t i) const;
    };
    const Legend& legend();
    void drawLegend(QPainter& p, const Legend& legend);
    // The legend without its values (box, swatches, labels, units), drawn once per layout.
    const QImage& legendBack(const Legend& legend);
    PlotPainter::Input input();
    bool stillStale();
    void drawStillPart(QPainter& p, const QRegion& region);
    void cursorMoved();
    std::optional<double> cursorX() const;

    AnalysisState& m_state;
    Settings& m_settings;
    QString m_id, m_name, m_unit;
    bool m_byTime = false;
    bool m_comparison = false;

    // Derived data, refreshed by ensure().
    bool m_seriesDirty = true;
    bool m_colorsDirty = true;
    bool m_frameDirty = true;
    std::vector<ChartMath::Series> m_series;
    std::vector<QColor> m_colors;
    std::optional<LapKey> m_reference;
    ChartMath::Frame m_frame;
    std::vector<double> m_yTicks, m_xTicks;
    double m_yStep = 1;

    // The still part of the plot and what it was drawn for.
    QImage m_still;
    bool m_stillValid = false;
    bool m_stillDark = false;
    std::function<QList<ChartPane*>()> m_siblings;
    // The legend's lap labels and their widest width, measured when the laps change.
    QStringList m_labels;
    double m_labelW = 0;
    // The legend for the cursor at `m_legendAt` (laid out once per cursor position).
    Legend m_legend;
    std::optional<std::optional<double>> m_legendAt;
    QImage m_legendBack;
    QString m_legendBackKey;
    // What the last paint drew of the moving part, and whether the chart was painted whole since
    // its last change (until then a cursor move repaints it all).
    std::optional<double> m_drawnCursor;
    QRect m_drawnLegend;
    bool m_paintedWhole = false;

    NotesLayer* m_notes;
    bool m_notesPending = false;
    QWidget* m_handle;
    QPointF m_pointer;
    std::optional<QPointF> m_pressed;  // a press that may become a zoom drag
    bool m_zooming = false;
    bool m_targeted = false;
};

}  // namespace zavora
