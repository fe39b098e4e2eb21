// One chart of the charts card (see header).
#include "ZavoraUI/analysis/charts/ChartPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>

#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/notes/LapNotesList.h"
#include "ZavoraUI/analysis/notes/NotesLayer.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

using ChartMath::margin;

// A text that LapColors cannot split into components falls back to the palette's orange, so every
// lap still gets a usable colour for its curve and swatch.
QColor lapColor(const QString& hex) {
    if (const auto rgb = LapColors::components(hex))
        return QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
    return Palette::orange();
}

// The strip at a chart's left edge that drags the chart onto another one.
class ReorderHandle : public QWidget {
public:
    // The pane is both the Qt parent and the source of the drag, so the strip is deleted with it
    // and `m_pane` cannot dangle. The strip has no geometry of its own: ChartPane::resizeEvent()
    // lays it along the left edge.
    ReorderHandle(ChartPane* pane) : QWidget(pane), m_pane(pane) {
        setToolTip(QStringLiteral("Arraste para reorganizar os gráficos"));
        setAccessibleName(QStringLiteral("Arraste para reorganizar os gráficos"));
        setCursor(Qt::OpenHandCursor);
    }

protected:
    // Only a left press arms the drag by recording where it began. The event stays accepted, as Qt
    // hands it over, so the press does not travel on to the chart beneath.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) m_start = e->position();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_start || !(e->buttons() & Qt::LeftButton)) return;
        if ((e->position() - *m_start).manhattanLength() < QApplication::startDragDistance())
            return;
        // Disarmed before exec(), which runs its own event loop and usually swallows the mouse
        // release. A start point left behind would let a later move begin a second drag from the
        // old press.
        m_start.reset();
        // Has to live on the heap: Qt disposes of the drag object once the drag is over, and the
        // drag in turn owns its mime data.
        auto* drag = new QDrag(this);
        drag->setMimeData(ChartPane::dragData(m_pane->id()));
        drag->setPixmap(preview());
        drag->setHotSpot(QPoint(8, 8));
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_start.reset(); }

private:
    // The channel's name inset 6 px, on the card's colour.
    QPixmap preview() const {
        const QFont font = Fonts::sans(Fonts::label, QFont::Medium);
        const QFontMetrics fm(font);
        const QString text = fm.elidedText(m_pane->name(), Qt::ElideRight, 240);
        const QSize size(fm.horizontalAdvance(text) + 12, fm.height() + 12);
        const qreal ratio = devicePixelRatioF();
        // The pixmap is sized in device pixels, then told its ratio so the painting below works in
        // logical units. A text 100 wide and 14 high gives a 112 x 26 label, held in 224 x 52
        // pixels at ratio 2.
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette palette = Palette::of(this);
        p.setPen(QPen(palette.rule(), 1));
        p.setBrush(palette.card());
        // The half pixel inset puts the 1 px outline on pixel centres, so it stays sharp and is
        // not cut at the pixmap's edge.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
        p.setFont(font);
        p.setPen(palette.primaryText());
        p.drawText(QRect(6, 6, size.width() - 12, size.height() - 12), Qt::AlignCenter, text);
        return pixmap;
    }

    ChartPane* m_pane;
    std::optional<QPointF> m_start;
};

}  // namespace

// The id is fixed for the chart's life and decides which values it reads and whether it is a
// comparison. The name merely starts as the id, until setChannel() supplies another.
ChartPane::ChartPane(AnalysisState& state, Settings& settings, const QString& id, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_settings(settings),
      m_id(id),
      m_name(id),
      m_comparison(AnalysisState::comparisons().contains(id)),
      m_notes(new NotesLayer(state, id, this)),
      m_handle(new ReorderHandle(this)) {
    // Without tracking, Qt sends moves only while a button is held, and the analysis cursor could
    // not follow a hovering pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Promises Qt that paintEvent() covers every pixel asked for, so the background is not erased
    // first. drawStillPart() keeps the promise by filling whatever the image does not reach with
    // the card's colour.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumHeight(int(ChartMath::minPaneHeight));
    // The notes layer does no axis arithmetic for this chart: it calls back into place(), which
    // uses the same frame as the curves, so notes and curves agree.
    m_notes->setPlace([this](const LapKey& k, const LapNote& n) { return place(k, n); });
    const auto notesShown = [this] {
        m_notes->setHidden(!m_settings.flag(QString::fromLatin1(LapNotesList::notesKey), true));
    };
    notesShown();
    connect(&settings, &Settings::changed, this, [notesShown](const QString& key) {
        if (key == QLatin1String(LapNotesList::notesKey)) notesShown();
    });
    // Each signal is tied to the least work that answers it: new laps or reference rebuild
    // everything, colours leave the series and frame alone, and a new range leaves the series and
    // colours alone. A cursor move or a zoom selection leaves the still image valid.
    connect(&state, &AnalysisState::sessionsChanged, this, &ChartPane::seriesChanged);
    connect(&state, &AnalysisState::selectedChanged, this, &ChartPane::seriesChanged);
    connect(&state, &AnalysisState::referenceChanged, this, &ChartPane::seriesChanged);
    connect(&state, &AnalysisState::colorIndexChanged, this, &ChartPane::colorsChanged);
    connect(&state, &AnalysisState::liveColorsChanged, this, &ChartPane::colorsChanged);
    connect(&state, &AnalysisState::rangeChanged, this, &ChartPane::stretchChanged);
    connect(&state, &AnalysisState::cursorChanged, this, &ChartPane::cursorMoved);
    connect(&state, &AnalysisState::zoomSelectionChanged, this, qOverload<>(&QWidget::update));
}

namespace {
// The fonts and metrics here are built on first use and then kept. At namespace scope they would
// be constructed before the application object exists, which Qt's font classes need.
const QFont& labelFont() {
    static const QFont font = Fonts::sans(Fonts::small);
    return font;
}
const QFont& valueFont() {
    static const QFont font = Fonts::mono(Fonts::small);
    return font;
}
const QFontMetricsF& labelMetrics() {
    static const QFontMetricsF metrics(labelFont());
    return metrics;
}
const QFontMetricsF& valueMetrics() {
    static const QFontMetricsF metrics(valueFont());
    return metrics;
}
}  // namespace

// Name and unit are drawn in the still image, and the unit also shapes the legend's texts and
// widths, so both are dropped. The series stay, because values are looked up by id and not by
// name.
void ChartPane::setChannel(const QString& name, const QString& unit) {
    if (name == m_name && unit == m_unit) return;
    m_name = name;
    m_unit = unit;
    m_stillValid = false;
    m_legendAt.reset();
    update();
}

// Changing between time and distance alters every axis position, so the whole chain from series to
// notes is invalidated, not just the frame.
void ChartPane::setByTime(bool byTime) {
    if (byTime == m_byTime) return;
    m_byTime = byTime;
    seriesChanged();
}

// Only marks things dirty; ensure() does the work when something next needs it, so several signals
// in a row cost one rebuild. Colours are marked along with the series because `m_colors` and
// `m_labels` match `m_series` index by index.
void ChartPane::seriesChanged() {
    m_seriesDirty = m_colorsDirty = m_frameDirty = true;
    m_stillValid = false;
    m_legendAt.reset();
    scheduleNotes();
    update();
}

void ChartPane::colorsChanged() {
    m_colorsDirty = true;
    m_stillValid = false;
    m_legendAt.reset();
    scheduleNotes();
    update();
}

// The vertical range is worked out for the visible stretch, so a new range renews both axes and
// their ticks, while the series and colours are reused.
void ChartPane::stretchChanged() {
    m_frameDirty = true;
    m_stillValid = false;
    m_legendAt.reset();
    scheduleNotes();
    update();
}

// Joins many requests into one relayout, run when control is back in the event loop. The flag is
// cleared before relayout() so that a change arising during it can queue another. With `this` as
// context, the timer does nothing once the chart is gone.
void ChartPane::scheduleNotes() {
    if (m_notesPending) return;
    m_notesPending = true;
    QTimer::singleShot(0, this, [this] {
        m_notesPending = false;
        m_notes->relayout();
    });
}

// Brings the derived data up to date in a fixed order: series, then colours and labels, which are
// built per series, then the frame, whose vertical range reads the series. With nothing dirty and
// the size unchanged it costs a few comparisons, so the other methods call it freely.
void ChartPane::ensure() {
    if (m_seriesDirty) {
        m_seriesDirty = false;
        m_series.clear();
        for (const auto& [k, trace] : m_state.shownLaps()) {
            ChartMath::Series s;
            s.k = k;
            // `x` and `v` are read as a pair by ChartMath::valueAt(), so both must come from the
            // same lap. The values do not depend on the axis; the positions do, which is why
            // setByTime() rebuilds the series.
            s.x = m_byTime ? trace->time : m_state.distances(*trace);
            s.v = m_state.values(m_id, k);
            m_series.push_back(std::move(s));
        }
        m_reference = m_state.reference();
    }
    if (m_colorsDirty) {
        m_colorsDirty = false;
        // Filled in the order of `m_series`, since legend() picks a row's colour and label by the
        // series' index.
        m_colors.clear();
        m_labels.clear();
        m_labelW = 0;
        for (const ChartMath::Series& s : m_series) {
            m_colors.push_back(lapColor(m_state.colorHex(s.k)));
            m_labels.append(m_state.label(s.k));
            m_labelW = std::max(m_labelW, labelMetrics().horizontalAdvance(m_labels.back()));
        }
        m_legendAt.reset();
    }
    // While a divider drag resizes the chart, the kept plot is shown as drawn, and the frame it
    // was drawn in stays the frame of everything over it (cursor, legend, notes, pointer).
    const bool resized = m_frame.width != width() || m_frame.height != height();
    // Take a frame 600 wide and a chart now 580 during a divider drag: `kept` is true and the
    // frame stays at 600. If the range changes meanwhile, `m_frameDirty` makes it false and the
    // frame is rebuilt at 580. When the drag ends, liveResize() no longer holds, the sizes still
    // differ, and the frame is rebuilt then.
    const bool kept = resized && !m_frameDirty && m_stillValid && CardTile::liveResize(this);
    if (m_frameDirty || (resized && !kept)) {
        // A new size alone keeps the still's content (ticks and ranges do not depend on it): the
        // size check of `stillStale` decides whether it is drawn again or stretched.
        if (m_frameDirty) m_stillValid = false;
        m_frameDirty = false;
        m_legendAt.reset();
        // The visible stretch has to be settled first, because yRange() is given its ends.
        const AxisRange x = ChartMath::visible(m_state.range(), m_state.fullRange(m_byTime));
        const auto [yLo, yHi] = ChartMath::yRange(m_series, x.lower, x.upper, m_comparison);
        m_frame.width = width();
        m_frame.height = height();
        m_frame.xLo = x.lower;
        m_frame.xHi = x.upper;
        m_frame.yLo = yLo;
        m_frame.yHi = yHi;
        m_yTicks = ChartMath::yTicks(m_id, yLo, yHi);
        m_yStep = ChartMath::stepOf(m_yTicks);
        m_xTicks = ChartMath::xTicks(x.lower, x.upper);
    }
}

const ChartMath::Frame& ChartPane::frame() {
    ensure();
    return m_frame;
}

const std::vector<ChartMath::Series>& ChartPane::series() {
    ensure();
    return m_series;
}

// Does not call ensure(), so callers must have done so. The series are lent by address: `m_series`
// must not be rebuilt while the result is in use, which holds in paintEvent() and in
// renderStills(), where the GUI thread waits for the workers.
PlotPainter::Input ChartPane::input() {
    PlotPainter::Input in;
    in.id = m_id;
    in.name = m_name;
    in.unit = m_unit;
    in.comparison = m_comparison;
    in.dark = Palette::of(this).dark;
    in.series = &m_series;
    in.colors = m_colors;
    in.reference = m_reference;
    in.frame = m_frame;
    in.yTicks = m_yTicks;
    in.xTicks = m_xTicks;
    in.yStep = m_yStep;
    return in;
}

// ensure() comes first because it may itself clear `m_stillValid` on a changed frame; testing the
// flag before that would let an outdated image pass.
bool ChartPane::stillStale() {
    ensure();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    return !m_stillValid || m_still.size() != pixels || m_still.devicePixelRatio() != ratio ||
           m_stillDark != Palette::of(this).dark;
}

void ChartPane::renderStills(const QList<ChartPane*>& panes) {
    // What each chart draws is gathered on the GUI thread (the model lives there); the drawing
    // itself touches only the chart's own image, so the charts draw side by side.
    struct Job {
        ChartPane* pane;
        PlotPainter::Input in;
    };
    std::vector<Job> jobs;
    for (ChartPane* pane : panes) {
        // A hidden chart is passed over and keeps its stale mark, so it is drawn when it next
        // paints. stillStale() also runs ensure() on the chart, which input() below relies on.
        if (!pane->isVisible() || !pane->stillStale()) continue;
        const qreal ratio = pane->devicePixelRatioF();
        PlotPainter::Input in = pane->input();
        // The size must be rounded exactly as in stillStale(), or the image would be judged stale
        // at every paint. For example, 300 x 200 at ratio 1.5 makes 450 x 300 pixels.
        pane->m_still = QImage((QSizeF(pane->size()) * ratio).toSize(), QImage::Format_RGB32);
        pane->m_still.setDevicePixelRatio(ratio);
        pane->m_still.fill(Palette{in.dark}.card());
        // Set before the drawing has happened, which is sound because this function returns only
        // when every image is finished and no paint can run on the GUI thread in between.
        pane->m_stillValid = true;
        pane->m_stillDark = in.dark;
        jobs.push_back({pane, std::move(in)});
    }
    const auto draw = [](Job& job) {
        QPainter still(&job.pane->m_still);
        PlotPainter::drawStill(still, job.in);
    };
    // A single chart is drawn right here, without the pool. With several, blockingMap() holds this
    // thread until all are done, keeping the jobs and the series they point to alive.
    if (jobs.size() > 1)
        QtConcurrent::blockingMap(jobs, draw);
    else
        for (Job& job : jobs) draw(job);
}

// Paints in layers: the still image, the drop tint, the moving parts, then the legend on top. The
// last three never enter the image, so changing them does not require the curves to be drawn
// again.
void ChartPane::paintEvent(QPaintEvent* event) {
    ensure();
    const qreal ratio = devicePixelRatioF();
    // While the board's divider is dragged, a still of the right content, ratio and appearance
    // is shown as it is at the new size rather than drawn again.
    const bool kept = m_stillValid && !m_still.isNull() && m_still.devicePixelRatio() == ratio &&
                      m_stillDark == Palette::of(this).dark && CardTile::liveResize(this);
    // `kept` has to be asked first, since stillStale() would report the changed size during a
    // divider drag. Siblings drawn here find their image current when their own paint comes.
    if (!kept && stillStale()) {
        // The first chart to paint after a change draws every stale chart of its card at once.
        QList<ChartPane*> panes{this};
        if (m_siblings)
            for (ChartPane* other : m_siblings())
                if (other != this) panes.append(other);
        renderStills(panes);
    }
    const PlotPainter::Input in = input();
    QPainter p(this);
    drawStillPart(p, event->region());
    if (m_targeted) {
        QColor tint = Palette::orange();
        tint.setAlphaF(0.08f);
        p.fillRect(rect(), tint);
    }
    PlotPainter::drawMoving(p, in, m_state.zoomSelection(), m_state.cursor());
    const Legend& l = legend();
    if (event->region().intersects(l.box.toAlignedRect())) drawLegend(p, l);
    // Records what is now on screen, so that cursorMoved() knows which strip and legend box to
    // clear next time.
    m_drawnCursor = cursorX();
    m_drawnLegend = l.box.toAlignedRect();
    m_paintedWhole = true;
}

void ChartPane::drawStillPart(QPainter& p, const QRegion& region) {
    const qreal ratio = m_still.devicePixelRatio();
    const QSizeF drawn = QSizeF(m_still.size()) / ratio;
    if (drawn == QSizeF(size())) {
        // Only the parts repainted, pixel for pixel (a fractional ratio has no whole pixels to
        // cut at: the image is drawn whole, clipped to the region).
        if (ratio != std::floor(ratio)) {
            p.drawImage(QPointF(0, 0), m_still);
            return;
        }
        // In device pixels: a copy the painter sees as one to one, not as a scaling. (The rectangle
        // form: the point form takes the image's ratio once more and draws it at a half.)
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
        for (const QRect& r : region) {
            // With a whole ratio the corners fall on exact pixels: a rectangle at (10, 5) of 20 x
            // 8 becomes (20, 10) of 40 x 16 at ratio 2. Source and target are the same rectangle,
            // so nothing is scaled.
            const QRect pixels(r.topLeft() * ratio, r.size() * ratio);
            p.drawImage(QRectF(pixels), m_still, QRectF(pixels));
        }
        p.restore();
        return;
    }
    // A still of another size (a divider drag): shown as drawn, from the top left, cut where the
    // chart is now smaller and the card's colour where it is now larger. Copying pixels as they
    // are costs a fraction of stretching them, at every step of the drag.
    const QRect still(QPoint(0, 0), drawn.toSize());
    const QColor card = Palette::of(this).card();
    if (ratio != std::floor(ratio)) {
        p.drawImage(QPointF(0, 0), m_still);
        for (const QRect& rest : region - still) p.fillRect(rest, card);
        return;
    }
    // For a still 600 wide on a chart grown to 640, the region minus the still is the strip from
    // 600 to 639. Leaving it unpainted would break the opaque-paint promise made in the
    // constructor.
    for (const QRect& rest : region - still) p.fillRect(rest, card);
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
    for (const QRect& r : region) {
        const QRect shown = r & still;
        if (shown.isEmpty()) continue;
        const QRect pixels(shown.topLeft() * ratio, shown.size() * ratio);
        p.drawImage(QRectF(pixels), m_still, QRectF(pixels));
    }
    p.restore();
}

// Gives the cursor's place in widget pixels, or none when it is unset or outside the frame. The
// finite test is needed because NaN passes both range comparisons. It reads `m_frame` as it
// stands, so callers run ensure() first.
std::optional<double> ChartPane::cursorX() const {
    const std::optional<double> c = m_state.cursor();
    if (!c || !std::isfinite(*c) || *c < m_frame.xLo || *c > m_frame.xHi) return std::nullopt;
    return m_frame.X(*c);
}

void ChartPane::cursorMoved() {
    if (!isVisible()) return;
    // With anything dirty, the recorded strip and box no longer describe what must be repainted,
    // so the whole chart is.
    if (!m_paintedWhole || m_seriesDirty || m_colorsDirty || m_frameDirty) {
        update();
        return;
    }
    ensure();
    // The still plot stays: only the strips the cursor leaves and reaches and the legend's old
    // and new boxes are painted again; a legend that stays where it was (and as wide) has only
    // its values' column painted again.
    QRegion dirty(ChartMath::cursorBand(m_drawnCursor, m_frame));
    dirty += ChartMath::cursorBand(cursorX(), m_frame);
    const Legend& l = legend();
    const QRect box = l.box.toAlignedRect();
    if (box == m_drawnLegend && !l.rows.empty()) {
        for (std::size_t column = 0; column < l.columns; ++column) {
            // The first row of each column, using the same rounded-up division as
            // Legend::origin(). Five rows in two columns give 3 per column, so columns start at
            // rows 0 and 3. Four rows in three columns give 2, so the third would start at row 4,
            // which does not exist, and the loop stops.
            const std::size_t first = column * ((l.rows.size() + l.columns - 1) / l.columns);
            if (first >= l.rows.size()) break;
            const double left = l.box.left() + l.valueLeft(first);
            dirty +=
                QRectF(left - 1, l.box.top() + 1, l.valueW + 2, l.box.height() - 2).toAlignedRect();
        }
    } else {
        dirty += m_drawnLegend;
        dirty += box;
    }
    update(dirty);
}

const ChartPane::Legend& ChartPane::legend() {
    ensure();
    const std::optional<double> cursor = m_state.cursor();
    // The outer optional says whether a layout exists, the inner one which cursor it was made for.
    // A legend laid out without a cursor is therefore told apart from none at all.
    if (m_legendAt && *m_legendAt == cursor) return m_legend;
    m_legendAt = cursor;
    Legend& l = m_legend;
    l = Legend();
    if (m_series.empty()) return l;
    l.labelW = m_labelW;
    // A floor for the value column: texts 38 wide still get 44, while one 51 wide widens it. While
    // values stay under the floor, the box keeps its width as they change, so legendBack() can
    // reuse its picture and cursorMoved() can repaint only the value columns.
    l.valueW = 44;
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        const ChartMath::Series& s = m_series[i];
        std::optional<double> v;
        if (cursor) v = ChartMath::valueAt(s.x, s.v, *cursor);
        Legend::Row row{m_colors.at(i), m_labels.value(qsizetype(i)),
                        v ? Fmt::channel(*v, m_unit, m_id) : Fmt::missing};
        row.valueWidth = valueMetrics().horizontalAdvance(row.value);
        l.valueW = std::max(l.valueW, row.valueWidth);
        l.rows.push_back(std::move(row));
    }
    // The 5 px gap between value and unit is counted in the unit's width, so a channel without a
    // unit takes no space at all.
    l.unitW = m_unit.isEmpty() ? 0 : labelMetrics().horizontalAdvance(m_unit) + 5;
    l.rowH = std::max(labelMetrics().height(), valueMetrics().height());
    // On a small chart the legend leaves most of the plot free: without the lap labels, and with
    // only the rows that fit.
    const ChartMath::LegendFit fit =
        ChartMath::legendFit(l.rows.size(), l.rowH, l.labelW, l.valueW, l.unitW, width(), height());
    // A width of 0 is the sign, in origin(), valueLeft() and legendBack() alike, that the column
    // is absent, so its gap vanishes with it.
    if (!fit.labels) l.labelW = 0;
    if (!fit.units) l.unitW = 0;
    l.rows.resize(fit.rows);
    l.more = fit.more;
    l.columns = fit.columns;
    // In the corner where it hides the least of the traces, and never the cursor's line.
    const QRectF box = ChartMath::legendBox(fit.lines(), l.rowH, l.labelW, l.valueW, l.unitW,
                                            false, width(), fit.columns);
    const QRect band = ChartMath::cursorBand(cursorX(), m_frame);
    ChartMath::CornerCost costs[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const QRectF at = ChartMath::placed(box, ChartMath::corners[i], width(), height());
        // Each corner is weighed by two things: whether the box would touch the cursor's band, and
        // how much of the curves it would cover.
        costs[i] = {at.intersects(QRectF(band)), ChartMath::covered(m_series, m_frame, at)};
    }
    const bool left = ChartMath::legendLeft(cursor, m_frame.xLo, m_frame.xHi);
    l.box = ChartMath::placed(box, ChartMath::legendCorner(costs, left), width(), height());
    return l;
}

QPointF ChartPane::Legend::origin(std::size_t i) const {
    const std::size_t perColumn = columns > 1 ? (rows.size() + columns - 1) / columns : rows.size();
    const std::size_t column = perColumn > 0 ? i / perColumn : 0;
    const std::size_t line = perColumn > 0 ? i % perColumn : i;
    const double width = 9 + 5 + (labelW > 0 ? labelW + 5 : 0) + valueW + unitW;
    return {6 + double(column) * (width + ChartMath::legendColumnGap),
            4 + double(line) * (rowH + 1)};
}

// Must add up the same parts as origin() and legendBack(), or values would land on labels. In the
// first column a labelW of 40 gives 6 + 14 + 45 = 65; without labels it is 20.
double ChartPane::Legend::valueLeft(std::size_t i) const {
    return origin(i).x() + 9 + 5 + (labelW > 0 ? labelW + 5 : 0);
}

// Rows keep their label text even when the label column is dropped for lack of room; legendNamed()
// tells whether it is shown.
QStringList ChartPane::legendLabels() {
    QStringList out;
    for (const Legend::Row& row : legend().rows) out.append(row.label);
    return out;
}

QStringList ChartPane::legendValues() {
    QStringList out;
    for (const Legend::Row& row : legend().rows) out.append(row.value);
    return out;
}

const QImage& ChartPane::legendBack(const Legend& l) {
    const Palette palette = Palette::of(this);
    const qreal ratio = devicePixelRatioF();
    // The key lists what shapes the picture. Anything new drawn below must be added to it, or an
    // old picture would be reused. The values and the box's position are left out on purpose, so a
    // cursor move that changes only those costs no redraw.
    QString key = QString::number(l.box.width()) + u'x' + QString::number(l.box.height()) +
                  u'@' + QString::number(ratio) + (palette.dark ? u'd' : u'l') +
                  QString::number(l.labelW) + u'/' + QString::number(l.valueW) + u'/' +
                  QString::number(l.unitW) + u'/' + m_unit;
    for (const Legend::Row& row : l.rows) key += u'|' + row.color.name() + row.label;
    key += u'+' + QString::number(l.more) + u'c' + QString::number(l.columns);
    if (key == m_legendBackKey) return m_legendBack;
    m_legendBackKey = key;
    const QSizeF size = l.box.size();
    // Alpha is needed here, unlike in the still image: the corners outside the rounded box stay
    // clear and the fill lets the curves show through faintly.
    m_legendBack = QImage((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_legendBack.setDevicePixelRatio(ratio);
    m_legendBack.fill(Qt::transparent);
    QPainter p(&m_legendBack);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.card();
    fill.setAlphaF(0.9f);
    p.setPen(QPen(palette.rule(), 1));
    p.setBrush(fill);
    const QRectF box(QPointF(0, 0), size);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const double rowH = l.rowH;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const Legend::Row& row = l.rows[i];
        const QPointF at = l.origin(i);
        const double y = at.y();
        double cx = at.x();
        p.setPen(Qt::NoPen);
        p.setBrush(row.color);
        p.drawRect(QRectF(cx, y + (rowH - 9) / 2, 9, 9));
        cx += 9 + 5;
        p.setFont(labelFont());
        p.setPen(palette.secondaryText());
        if (l.labelW > 0) {
            p.drawText(QRectF(cx, y, l.labelW, rowH), Qt::AlignLeft | Qt::AlignVCenter, row.label);
            cx += l.labelW + 5;
        }
        // Leaves the value column blank, with its gap, for drawLegend() to write into.
        cx += l.valueW + 5;
        if (l.unitW > 0)
            p.drawText(QRectF(cx, y, l.unitW, rowH), Qt::AlignLeft | Qt::AlignVCenter, m_unit);
    }
    if (l.more > 0) {
        // The laps left out: their count where the swatches stand, so it reads as a row of its
        // own and not as a figure of the lap above.
        p.setFont(labelFont());
        p.setPen(palette.secondaryText());
        const double y = 4 + double(l.rows.size()) * (rowH + 1);
        p.drawText(QRectF(6, y, size.width() - 12, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   ChartMath::legendMore(l.more));
    }
    return m_legendBack;
}

void ChartPane::drawLegend(QPainter& p, const Legend& l) {
    if (l.rows.empty()) return;
    // The box, swatches, labels and units come from the kept picture; only the values are drawn.
    const QRectF box = l.box;
    p.save();
    const QImage& back = legendBack(l);
    const qreal ratio = back.devicePixelRatio();
    if (ratio == std::floor(ratio)) {
        // In device pixels, so that the painter copies it one to one.
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
        // The corner is rounded to a whole device pixel, so the picture meets the pixel grid
        // instead of being blended across it.
        p.drawImage(QRectF((box.topLeft() * ratio).toPoint(), QSizeF(back.size())), back,
                    QRectF(back.rect()));
        p.restore();
    } else {
        p.drawImage(box.topLeft(), back);
    }
    p.setFont(valueFont());
    p.setPen(Palette::of(this).primaryText());
    const QFontMetricsF& fm = valueMetrics();
    const double rowH = l.rowH;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        const Legend::Row& row = l.rows[i];
        // Values are aligned on their right edge: a box at 400 with valueLeft 65 and valueW 44
        // ends the column at 509, so a text 30 wide starts at 479. The width measured in legend()
        // is used again here.
        const double right = box.left() + l.valueLeft(i) + l.valueW;
        const double y = box.top() + l.origin(i).y();
        const double baseline = y + (rowH - fm.height()) / 2 + fm.ascent();
        p.drawText(QPointF(right - row.valueWidth, baseline), row.value);
    }
    p.restore();
}

// The frame and still are not marked here: ensure() and stillStale() notice the new size by
// comparison, which is what lets a divider drag keep them. The legend is reset because its corner
// depends on the chart's size.
void ChartPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_handle->setGeometry(0, 0, handleWidth, height());
    m_legendAt.reset();
    scheduleNotes();
}

void ChartPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The legend picture needs no reset of its own, since the appearance is part of its key.
        m_stillValid = false;
        m_paintedWhole = false;
        scheduleNotes();
    }
}

// Turns the note's time into an axis position, reads the lap's value there and maps both to
// pixels, so the note sits on that lap's curve. None comes back when the lap is not shown, the
// position lies outside the visible stretch, or the lap has no value there.
std::optional<QPointF> ChartPane::place(const LapKey& k, const LapNote& note) {
    ensure();
    const ChartMath::Series* s = nullptr;
    for (const ChartMath::Series& candidate : m_series)
        if (candidate.k == k) {
            s = &candidate;
            break;
        }
    if (!s) return std::nullopt;
    const std::optional<double> x = m_state.cursor(k, note.time, m_byTime);
    if (!x || !std::isfinite(*x) || *x < m_frame.xLo || *x > m_frame.xHi) return std::nullopt;
    const std::optional<double> v = ChartMath::valueAt(s->x, s->v, *x);
    if (!v) return std::nullopt;
    return QPointF(m_frame.X(*x), m_frame.Y(*v));
}

bool ChartPane::canAnnotate(QPointF at) {
    // Written as a negated comparison so that a NaN position is refused too.
    if (!(at.x() >= margin)) return false;
    for (const ChartMath::Series& s : series())
        if (m_state.sessionID(s.k)) return true;
    return false;
}

void ChartPane::annotate(QPointF at) {
    ensure();
    // Laps without a session are left out before the search, so that a closer one among them
    // cannot take the note from a lap that can hold it.
    std::vector<ChartMath::Series> noted;
    for (const ChartMath::Series& s : m_series)
        if (m_state.sessionID(s.k)) noted.push_back(s);
    const double axis = m_frame.A(at.x());
    const std::optional<LapKey> k = ChartMath::nearest(noted, axis, at.y(), m_frame);
    if (!k) return;
    const std::optional<double> time = m_state.sessionTime(*k, axis, m_byTime);
    if (!time || !std::isfinite(*time)) return;
    // Notes are switched on before the draft is opened, since a draft on a hidden layer could not
    // be seen.
    m_settings.setValue(QString::fromLatin1(LapNotesList::notesKey), true);
    m_notes->setDraft(*k, LapNote{QUuid::createUuid(), k->n, *time, m_id, QString()});
}

// The caller owns the result; QDrag::setMimeData() takes it over in the reorder strip. dropEvent()
// reads the same plain text back.
QMimeData* ChartPane::dragData(const QString& id) {
    auto* data = new QMimeData;
    data->setText(id);
    return data;
}

// ---- Pointer ---------------------------------------------------------------------------------

void ChartPane::mousePressEvent(QMouseEvent* event) {
    ensure();
    if (event->button() == Qt::LeftButton && m_state.zoomArmed() &&
        event->position().x() >= margin) {
        m_pressed = event->position();
        m_zooming = false;
        event->accept();
        return;
    }
    // Other presses belong to the card around the chart (choosing the active chart).
    event->ignore();
}

void ChartPane::mouseMoveEvent(QMouseEvent* event) {
    ensure();
    m_pointer = event->position();
    if (m_pressed) {
        // Small jitters do not start a zoom: from (100, 50), a move to (102, 51) counts 3 and is
        // ignored, while (103, 51) counts 4 and starts it. Once started, coming back near the
        // press still updates the selection.
        if (!m_zooming && (m_pointer - *m_pressed).manhattanLength() < 4) return;
        m_zooming = true;
        const AxisRange selection = ChartMath::zoomSelection(m_pressed->x(), m_pointer.x(), m_frame);
        if (m_state.zoomSelection() != std::optional<AxisRange>(selection))
            m_state.setZoomSelection(selection);
        // The cursor is held within the visible range, so dragging beyond the plot's edge leaves
        // it at the end of the axis.
        m_state.setCursor(m_frame.clampAxis(m_frame.A(m_pointer.x())));
        return;
    }
    // An empty answer leaves the analysis cursor where it is, as opposed to clearing it.
    if (const auto c = ChartMath::hoverCursor(m_pointer.x(), m_frame,
                                              m_state.playingCard().has_value()))
        m_state.setCursor(*c);
}

void ChartPane::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed.reset();
    // A press and release without a real drag skips this block, so the zoom stays armed for
    // another try.
    if (m_zooming) {
        m_zooming = false;
        const std::optional<AxisRange> selection = m_state.zoomSelection();
        if (ChartMath::zoomTakes(selection, m_frame.xLo, m_frame.xHi)) {
            m_state.setRange(selection->lower, selection->upper, m_byTime);
            m_state.setZoomArmed(false);
        }
        // The selection is cleared whether or not it was taken, and only after its ends have been
        // read for setRange(). A refused selection leaves the range as it was and the zoom armed.
        m_state.setZoomSelection(std::nullopt);
    }
}

void ChartPane::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF at = event->pos();
    m_pointer = at;
    QMenu menu(this);
    QAction* add = menu.addAction(Icons::icon(QStringLiteral("text.bubble")),
                                  QStringLiteral("Adicionar anotação"));
    add->setEnabled(canAnnotate(at));
    const QString key = QString::fromLatin1(LapNotesList::notesKey);
    const bool shown = m_settings.flag(key, true);
    QAction* toggle = menu.addAction(
        Icons::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye")),
        shown ? QStringLiteral("Ocultar anotações") : QStringLiteral("Exibir anotações"));
    QPointer<ChartPane> self(this);
    QAction* chosen = menu.exec(event->globalPos());
    if (!self) return;
    // Dismissing the menu returns null, which matches neither action. The note goes to the point
    // where the menu was opened, not to where the pointer ended up.
    if (chosen == add)
        annotate(at);
    else if (chosen == toggle)
        m_settings.setValue(key, !shown);
}

// ---- Drops -----------------------------------------------------------------------------------

void ChartPane::dragEnterEvent(QDragEnterEvent* event) {
    // An enter event left unaccepted makes Qt withhold the drop, so payloads without text never
    // reach dropEvent(). Any text is let through; judging it is left to whoever receives
    // dropped().
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    m_targeted = true;
    update();
}

void ChartPane::dragLeaveEvent(QDragLeaveEvent*) {
    m_targeted = false;
    update();
}

void ChartPane::dropEvent(QDropEvent* event) {
    // The highlight is removed before the payload is checked, because no leave event follows a
    // drop.
    m_targeted = false;
    update();
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    // Copied out now, since the mime data is not guaranteed to outlive the event, while the signal
    // is emitted later.
    const QString text = event->mimeData()->text();
    // The card may rebuild this chart in reply: let the drop finish first.
    QTimer::singleShot(0, this, [this, text] { emit dropped(text); });
}

}  // namespace zavora
