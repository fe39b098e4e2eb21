// The reference-lap chooser sheet (see ReferenceLapChooser.h).
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZavoraUI/database/maps/MapFrame.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "maps/MapImagery.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// Lets the user pick one lap from a list while a preview draws that lap's line over the others.
// The constructor settles the opening lap once and uses it both as the current choice and as the
// frame of the preview. A click on a row goes through choose, which brings the checked row, the
// Tab stop, the preview and the default button's title into line with the new lap. The default
// button emits the chosen lap and then accepts the dialog. The preview fetches its imagery when
// its size, the background setting or the imagery sources change, not when the lap does.
constexpr double previewMargin = 30;

// One lap of the list.
class LapRow : public QAbstractButton {
public:
    LapRow(const XRKLap& lap, bool suggested, bool best, QWidget* parent)
        : QAbstractButton(parent), m_lap(lap), m_suggested(suggested), m_best(best) {
        setCheckable(true);
        // Rows that share a parent form one exclusive group, so checking a row unchecks the others
        // and the arrow keys click their way through them. All rows must therefore be made with
        // the same parent.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(30);
        // The row paints its own text and never calls setText, so the accessible name and
        // description are what a screen reader has to go by.
        setAccessibleName(QStringLiteral("Volta ") + QString::number(lap.number));
        setAccessibleDescription(Fmt::lap(lap.duration()));
    }
    std::int64_t number() const { return m_lap.number; }

protected:
    // Paints from left to right with x as a cursor: icon, title, tags, then the time in what room
    // is left. With the fixed height of 30, r runs from 1 to 29 and mid is 15, so the icon spans 8
    // to 22.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QRectF r = QRectF(rect()).adjusted(4, 1, -4, -1);
        if (isChecked()) {
            QColor fill = Palette::orange();
            fill.setAlphaF(0.12f);
            CardLook::paintItem(p, r, fill);
        }
        double x = r.left() + 8;
        const double mid = r.center().y();
        Icons::paint(p, QRectF(x, mid - 7, 14, 14),
                     isChecked() ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                     isChecked() ? Palette::orange() : pal.grey());
        x += 14 + 8;
        const QFont name = Fonts::sans(Fonts::body, isChecked() ? QFont::DemiBold : QFont::Normal);
        const QString title = QStringLiteral("Volta ") + QString::number(m_lap.number);
        p.setFont(name);
        p.setPen(pal.primaryText());
        const double nameW = QFontMetricsF(name).horizontalAdvance(title);
        // The extra unit of width leaves slack for the rounding of the measured text.
        p.drawText(QRectF(x, r.top(), nameW + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += nameW + 8;
        // Captures x by reference and moves it past the box it drew, so successive tags line up
        // without overlapping. Text 50 wide gets a box of 58 and moves x by 64. It also changes
        // the painter's pen, brush and font, which is why the time sets its own font and pen
        // afterwards.
        auto tag = [&](const QString& text, const QColor& ink) {
            const QFont f = Fonts::sans(10, QFont::Bold);
            const double w = QFontMetricsF(f).horizontalAdvance(text) + 8;
            const QRectF box(x, mid - 8, w, 16);
            p.setPen(QPen(ink, 1));
            p.setBrush(Qt::NoBrush);
            // Half a unit inwards puts the one-wide outline inside the box instead of across its
            // edge.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            p.setFont(f);
            p.drawText(box, Qt::AlignCenter, text);
            x += w + 6;
        };
        if (m_lap.kind == XRKLap::Kind::out) tag(QStringLiteral("SAÍDA"), pal.grey());
        if (m_lap.kind == XRKLap::Kind::in) tag(QStringLiteral("ENTRADA"), pal.grey());
        if (m_suggested) tag(QStringLiteral("SUGERIDA"), pal.dark ? Palette::orange() : pal.link());
        const QFont figures = Fonts::mono(Fonts::body);
        p.setFont(figures);
        p.setPen(m_best ? pal.green() : pal.secondaryText());
        // The rectangle begins where the tags ended and stops 8 short of the right edge, so right
        // alignment puts the times of all rows in one column.
        p.drawText(QRectF(x, r.top(), r.right() - 8 - x, r.height()),
                   Qt::AlignRight | Qt::AlignVCenter, Fmt::lap(m_lap.duration()));
        if (hasFocus()) CardLook::paintFocus(p, r);
    }

private:
    XRKLap m_lap;
    bool m_suggested;
    bool m_best;
};

// The preview: the imagery for the framing lap's region, the other laps faint, the chosen lap
// in orange.
class LapPreview : public QWidget {
public:
    // The settings, imagery and clock are taken by reference and must outlive the preview.
    // frameLap is fixed here, while the drawn lap stays 0 until setLap is called.
    LapPreview(std::shared_ptr<const AnalysisData> data, std::int64_t frameLap, MapOffset offset,
               Settings& settings, MapImagery& imagery, Clock& clock, QWidget* parent)
        : QWidget(parent), m_data(std::move(data)), m_frame(frameLap), m_offset(offset),
          m_settings(settings), m_imagery(imagery), m_backdrop(imagery, clock, this),
          m_credit(new MapCredit(this)) {
        setObjectName(QStringLiteral("previa"));
        setMinimumSize(200, 200);
        connect(&m_backdrop, &MapBackdrop::changed, this, qOverload<>(&QWidget::update));
        // Settings reports every key through one signal; only the background key calls for new
        // imagery.
        connect(&settings, &Settings::changed, this, [this](const QString& key) {
            if (key == QLatin1String(MapBackgrounds::settingKey)) refetch();
        });
        connect(&imagery, &MapImagery::sourcesChanged, this, [this] { refetch(); });
    }
    // Repaints without fetching: while the framing lap has a trace, the region shown does not
    // depend on the chosen lap.
    void setLap(std::int64_t lap) {
        m_lap = lap;
        update();
    }

protected:
    // The region and the credit's place both depend on the size, so each resize fetches again.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        refetch();
    }
    // Layers go from back to front: frame, imagery, the other laps, the chosen lap. If the chosen
    // lap has no trace, just the empty frame is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(frame, pal.detail());
        p.setClipPath(frame);
        const auto chosen = m_data->traces.find(m_lap);
        if (chosen == m_data->traces.end()) return;
        // The lines use the shifted fit and the imagery the unshifted one. That difference is what
        // aligns the line with the picture; using one fit for both would cancel the track's
        // offset.
        const MapFit f = fit(true);
        if (background() != MapBackground::none)
            m_backdrop.paint(p, fit(false).region(QSizeF(size()), m_data->origin), QSizeF(size()));
        QColor faint = pal.primaryText();
        faint.setAlphaF(0.18f);
        p.setPen(QPen(faint, 1));
        for (const XRKLap& l : m_data->laps()) {
            if (l.number == m_lap) continue;
            // A lap can be listed without having a trace, so each one is looked up and skipped
            // when absent.
            const auto t = m_data->traces.find(l.number);
            if (t != m_data->traces.end()) p.drawPolyline(f.path(t->second));
        }
        QPen line(Palette::orange(), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        line.setMiterLimit(10);
        p.setPen(line);
        p.drawPolyline(f.path(chosen->second));
    }

private:
    MapBackground background() const { return MapBackgroundMenu::current(m_settings, m_imagery); }
    // Falls back to the chosen lap when the framing lap has no trace, and gives null when neither
    // has one; fit then works from a default extent.
    const LapTrace* framing() const {
        auto it = m_data->traces.find(m_frame);
        if (it == m_data->traces.end()) it = m_data->traces.find(m_lap);
        return it == m_data->traces.end() ? nullptr : &it->second;
    }
    // The framing lap's fit; with the line's shift or without (the imagery's region).
    MapFit fit(bool shifted) const {
        const LapTrace* t = framing();
        return MapFrame::fit(t ? MapFrame::extent(*t) : MapFrame::Extent{}, QSizeF(size()),
                             previewMargin, 1, QSizeF(0, 0),
                             shifted ? MapFrame::shift(background(), m_offset) : MapOffset{0, 0});
    }
    // Asks for the same unshifted region that paintEvent draws, so the two calls must stay in
    // step.
    void refetch() {
        const MapBackground bg = background();
        m_backdrop.setFetch(bg, fit(false).region(QSizeF(size()), m_data->origin), QSizeF(size()));
        m_credit->setText(m_imagery.attribution(bg));
        // The label must take its new size before it is moved, since its place is worked out from
        // that size: a credit 120 wide in a preview 500 wide goes to x = 376.
        m_credit->adjustSize();
        m_credit->move(width() - m_credit->width() - 4, height() - m_credit->height() - 4);
        update();
    }

    std::shared_ptr<const AnalysisData> m_data;
    std::int64_t m_frame;
    std::int64_t m_lap = 0;
    MapOffset m_offset;
    Settings& m_settings;
    MapImagery& m_imagery;
    MapBackdrop m_backdrop;
    MapCredit* m_credit;
};

// The list of laps is one stop of the Tab round, on the chosen lap (the suggested one at first);
// the arrows go from lap to lap, choosing as they go.
void keepTabOnChosen(QAbstractButton* row) {
    row->setFocusPolicy(row->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

// Members are initialised in the order they are declared, so m_data is filled before initialLap
// reads it and m_lap before m_frameLap copies it. The data pointer must not be null.
ReferenceLapChooser::ReferenceLapChooser(DatabaseEntry entry,
                                         std::shared_ptr<const AnalysisData> data, MapOffset offset,
                                         Settings& settings, MapImagery& imagery, Clock& clock,
                                         QWidget* parent)
    : MapSheetDialog(preferred, parent), m_data(std::move(data)),
      m_lap(MapRules::initialLap(*m_data)), m_frameLap(m_lap) {
    setObjectName(QStringLiteral("escolhaDaVolta"));
    setWindowTitle(QStringLiteral("Volta de referência do mapa"));

    auto* titles = new QWidget(this);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Volta de referência do mapa"), titles);
    title->setFont(Fonts::sans(Fonts::bodyLarge, QFont::Bold));
    titleColumn->addWidget(title);
    auto* subtitle = new QLabel(MapRules::chooserSubtitle(entry.session), titles);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(Fonts::sans(Fonts::small));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setMinimumWidth(0);
    // Ignoring the text's own width keeps a long subtitle from widening the sheet.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleColumn->addWidget(subtitle);
    addHeader(titles, new MapBackgroundMenu(settings, imagery, true, this));
    addSeparator();

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFixedWidth(290);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(4, 8, 4, 8);
    rows->setSpacing(2);
    const auto suggestion = MapRules::suggested(*m_data);
    const auto best = m_data->bestLap();
    for (const XRKLap& l : m_data->laps()) {
        auto* row = new LapRow(l, suggestion == l.number, best && best->number == l.number, list);
        row->setChecked(l.number == m_lap);
        keepTabOnChosen(row);
        rows->addWidget(row);
        m_rows.append(row);
        // Listens to clicked rather than toggled, so the setChecked calls in choose do not call it
        // again. The number is captured by value because l is gone after the loop.
        connect(row, &QAbstractButton::clicked, this, [this, n = l.number] { choose(n); });
    }
    // Takes up the spare height, so a short list stays at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    body->addWidget(scroll);
    body->addWidget(new RegistryLook::Hairline(this, true));
    auto* previewBox = new QVBoxLayout;
    previewBox->setContentsMargins(12, 12, 12, 12);
    auto* preview = new LapPreview(m_data, m_frameLap, offset, settings, imagery, clock, this);
    preview->setLap(m_lap);
    m_preview = preview;
    previewBox->addWidget(preview);
    body->addLayout(previewBox, 1);
    column()->addLayout(body, 1);
    addSeparator();

    QPushButton* create = addFooter(nullptr, MapRules::createTitle(m_lap));
    m_create = create;
    // The sheet opens on the chosen lap (the suggested one), where the arrows choose another and
    // Return creates the map, not on the background menu of its header (the first control).
    for (QAbstractButton* row : std::as_const(m_rows))
        if (row->isChecked()) row->setFocus(Qt::OtherFocusReason);
    // created goes out before accept, so the opener has the lap in hand by the time the dialog
    // reports that it has finished.
    connect(create, &QAbstractButton::clicked, this, [this] {
        emit created(m_lap);
        accept();
    });
}

// Expects the number of a listed lap. After a click the row is already checked, and the loop then
// moves the Tab stop. m_frameLap is left alone so that the picture stays still.
void ReferenceLapChooser::choose(std::int64_t lap) {
    m_lap = lap;
    for (QAbstractButton* b : std::as_const(m_rows)) {
        // The cast holds because the constructor puts nothing but LapRow objects in m_rows.
        b->setChecked(static_cast<LapRow*>(b)->number() == lap);
        keepTabOnChosen(b);
    }
    static_cast<LapPreview*>(m_preview)->setLap(lap);
    m_create->setText(MapRules::createTitle(lap));
}

}  // namespace zavora
