// The track map card: its header and the menu of sectors and background, and, when the chosen map
// does not fit the session, a line saying so and why. The map area and its gestures are
// TrackMapCanvas's.
#include "ZavoraUI/analysis/map/TrackMapCard.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "ZavoraUI/nav/Navigation.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora {

namespace TrackMapHeader {

// Tries the widths in order and takes the first that fits, so the caller must list them from the
// fullest header to the barest. With 300 available and widths 360, 310, 250, 190, 140 the answer
// is 2. The last width is never read: candidate 4 is the answer even when it does not fit, and
// `layoutHeader` then hides buttons.
int candidate(double available, const std::array<double, 5>& widths) {
    for (int i = 0; i < 4; ++i)
        if (widths[std::size_t(i)] <= available) return i;
    return 4;
}

// An empty title for candidate 4 means that its width is not counted; `layoutHeader` still sets
// "Mapa" there and lets the label cut it.
QString title(int c) {
    if (c <= 1) return QStringLiteral("Mapa da pista");
    if (c <= 3) return QStringLiteral("Mapa");
    return {};
}

// With `title`, these two give the order in which the header shrinks: 0 shows everything, 1 drops
// the fit button's text and the map's name, 2 shortens the title, 3 drops the sector count and 4
// gives the title no reserved width.
bool full(int c) { return c == 0; }
bool count(int c) { return c <= 2; }

// The angle loses its fraction towards zero, so -7.6 reads as -7. The right-click hint is added
// only for a turned map, in step with the menu entry, which is disabled at north.
QString rotateTip(const QString& direction, double rotation) {
    QString text = QStringLiteral("Girar o mapa 5° no sentido ") + direction;
    if (rotation != 0)
        text += QStringLiteral(" (agora %1°). Botão direito: voltar ao norte")
                    .arg(qint64(std::trunc(rotation)));
    return text;
}

// For 12 automatic sectors the text is "Automático · 12 setores", or just "12 setores" when not
// `named`. `mapName` is ignored while `automatic` holds.
QString menuText(bool named, bool automatic, const QString& mapName, int sectors) {
    const QString n = QString::number(sectors) + QStringLiteral(" setores");
    if (!named) return n;
    return (automatic ? QStringLiteral("Automático") : mapName) + QStringLiteral(" · ") + n;
}

QString mapEntry(const QString& track, const QString& name, int sectors) {
    return track + QStringLiteral(" · ") + name + QStringLiteral(" (") + QString::number(sectors) +
           QStringLiteral(" setores)");
}

}  // namespace TrackMapHeader

namespace MapMismatch {

namespace {

// NaN, infinities and values of zero or less become "0 m"; the finite test must come before
// `llround`, which has no defined result for them. 4321.5 gives "4322 m".
QString roundMetres(double m) {
    return QString::number(std::isfinite(m) && m > 0 ? qint64(std::llround(m)) : 0) +
           QStringLiteral(" m");
}

}  // namespace

// Returns the first cause that applies, so the order matters: a line too short to compare goes
// first, then the place, then the length. `path` is what remains when none of these explains the
// mismatch. Without an `origin` the place cannot be tested and is passed over.
Reason reason(const TrackMap& map, const LapTrace& reference,
              const std::optional<GPSSample>& origin) {
    const double line = map.length();
    // Written as a negated comparison so that a NaN length also counts as too short and never
    // reaches the tests below.
    if (!(line > minLine)) return Reason::shortLine;
    if (origin && !map.matches(reference, *origin)) return Reason::elsewhere;
    const double lap = reference.length();
    // The tolerance is a share of the map's line, not of the lap, and a difference exactly at the
    // limit already counts as a length mismatch.
    if (!(std::abs(lap - line) < lengthTolerance * line)) return Reason::length;
    return Reason::path;
}

// `lapLength` is used only for `length`, and `mapLength` for `shortLine` and `length`. The switch
// has no default, so a new reason needs its own case here or the sentence would end up without a
// cause.
QString text(const QString& mapName, Reason reason, double lapLength, double mapLength) {
    QString why;
    switch (reason) {
        case Reason::shortLine:
            why = QStringLiteral("a linha do mapa é curta demais (") + roundMetres(mapLength) +
                  QStringLiteral(")");
            break;
        case Reason::elsewhere:
            why = QStringLiteral("a volta de referência não passa pela linha do mapa");
            break;
        case Reason::length:
            why = QStringLiteral("a volta de referência tem ") + roundMetres(lapLength) +
                  QStringLiteral(" e a linha do mapa, ") + roundMetres(mapLength);
            break;
        case Reason::path:
            why = QStringLiteral("a volta de referência sai da linha do mapa no caminho");
            break;
    }
    return QStringLiteral("O mapa \"") + mapName +
           QStringLiteral("\" não serve para esta sessão: ") + why +
           QStringLiteral(". Os setores mostrados são os automáticos.");
}

}  // namespace MapMismatch

namespace {

// A borderless button of the header: a 12-point symbol, then (unless icon-only) its text and, for
// a menu, a small chevron; the board's hover fill and focus ring. The menu's own indicator is
// never drawn.
class HeaderButton : public QToolButton {
public:
    static constexpr int symbolPx = 12, chevronPx = 9, gap = 5, inset = 4;

    // The button starts icon-only, so a text given with `setText` stays hidden until the style
    // changes. `WA_Hover` brings the repaints on enter and leave that the hover fill in
    // `paintEvent` depends on. With `Qt::TabFocus` a click does not move the keyboard focus here.
    HeaderButton(const QString& symbol, const QString& tip, QWidget* parent)
        : QToolButton(parent), m_symbol(symbol) {
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFont(Fonts::sans(Fonts::small));
        setToolTip(tip);
        setAccessibleName(tip);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    // The width of a button with `text` (none: the symbol alone) and, after it, a chevron.
    static int widthFor(const QFont& font, const QString& text, bool chevron) {
        // The symbol alone takes 4 + 12 + 4 = 20; a text 40 wide with a chevron makes 20 + 5 + 40
        // + 5 + 9 = 79. The chevron counts only beside a text, because `paintEvent` returns before
        // drawing it when there is none. The two must stay in step.
        int w = inset + symbolPx + inset;
        if (!text.isEmpty()) {
            w += gap + QFontMetrics(font).horizontalAdvance(text);
            if (chevron) w += gap + chevronPx;
        }
        return std::max(w, 18);
    }

    // The colour is stored as given and does not follow the palette, so the card sets it again on
    // a palette change. An invalid colour falls back to the secondary text colour when painting.
    void setTint(const QColor& tint) {
        m_tint = tint;
        update();
    }
    void setChevron(bool chevron) {
        m_chevron = chevron;
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(widthFor(font(), shownText(), m_chevron), 20); }
    // The minimum equals the ideal size, so the layout cannot squeeze a button; on a narrow card
    // `layoutHeader` has to change its style or hide it.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QRectF r(rect());
        if (isDown() || underMouse()) CardLook::paintItem(p, r, CardLook::soft(pal, 0.08));
        if (hasFocus()) CardLook::paintFocus(p, r);
        const double top = (r.height() - symbolPx) / 2;
        Icons::paint(p, QRectF(inset, top, symbolPx, symbolPx), m_symbol,
                     m_tint.isValid() ? m_tint : pal.secondaryText());
        const QString t = shownText();
        if (t.isEmpty()) return;
        // The text starts at 4 + 12 + 5 = 21, the same sum as in `widthFor`; changing one without
        // the other would cut the text or the chevron.
        const double x = inset + symbolPx + gap;
        const double w = QFontMetricsF(font()).horizontalAdvance(t);
        p.setFont(font());
        p.setPen(isEnabled() ? pal.primaryText() : pal.secondaryText());
        p.drawText(QRectF(x, 0, w + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, t);
        if (m_chevron)
            Icons::paint(p,
                         QRectF(x + w + gap, (r.height() - chevronPx) / 2, chevronPx, chevronPx),
                         QStringLiteral("chevron.down"), pal.secondaryText());
    }

private:
    // Both the size and the painting go through here, so switching the style is enough to drop the
    // text while `text()` keeps it.
    QString shownText() const {
        return toolButtonStyle() == Qt::ToolButtonIconOnly ? QString() : text();
    }

    QString m_symbol;
    QColor m_tint;
    bool m_chevron = false;
};

}  // namespace

// Builds the header, the mismatch line and the canvas, then connects them, and calls
// `refreshHeader` last because that reads the rotation from the canvas and writes to the buttons
// and the mismatch label. A null `imagery` or `clock` falls back to the shared imagery or the
// system clock.
TrackMapCard::TrackMapCard(const CardContext& ctx, MapImagery* imagery, Clock* clock)
    : QWidget(ctx.parent),
      m_state(ctx.state),
      m_settings(ctx.settings),
      m_imagery(imagery ? *imagery : MapImagery::shared()),
      m_navigation(ctx.navigation),
      m_leading(ctx.leading),
      m_trailing(ctx.trailing) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(5);
    if (m_leading) header->addWidget(m_leading);
    // The title takes the room the buttons leave, cut with "…" on a narrow card.
    m_title = new ElidedLabel(QStringLiteral("Mapa da pista"), this);
    // Taken from the full title once; `layoutHeader` shortens only the visible text.
    m_title->setAccessibleName(m_title->text());
    m_title->setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    header->addWidget(m_title, 1);

    auto* fit = new HeaderButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                 QStringLiteral("Voltar à pista inteira (ou duplo clique no mapa)"),
                                 this);
    fit->setTint(Palette::of(this).primaryText());
    // Set even though the button starts icon-only: `layoutHeader` measures this text for the
    // fullest candidate.
    fit->setText(QStringLiteral("Ajustar"));
    m_fit = fit;
    header->addWidget(m_fit);
    m_ccw = new HeaderButton(QStringLiteral("arrow.counterclockwise"), QString(), this);
    m_cw = new HeaderButton(QStringLiteral("arrow.clockwise"), QString(), this);
    for (QToolButton* b : {m_ccw, m_cw}) {
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this, [this, b](const QPoint& at) {
            // The menu lives only for this call, since `exec` blocks until it closes; the north
            // entry is enabled from the rotation at the moment of opening.
            QMenu menu(this);
            QAction* north = menu.addAction(QStringLiteral("Voltar ao norte"));
            north->setEnabled(rotation() != 0);
            connect(north, &QAction::triggered, this, &TrackMapCard::resetNorth);
            menu.exec(b->mapToGlobal(at));
        });
        header->addWidget(b);
    }
    connect(m_ccw, &QToolButton::clicked, this, [this] { rotate(-5); });
    connect(m_cw, &QToolButton::clicked, this, [this] { rotate(5); });

    auto* mapMenu =
        new HeaderButton(QStringLiteral("map"), QStringLiteral("Setores e fundo do mapa"), this);
    mapMenu->setTint(Palette::orange());
    mapMenu->setChevron(true);
    mapMenu->setPopupMode(QToolButton::InstantPopup);
    m_menu = mapMenu;
    // `setMenu` does not take ownership, so the button is made the menu's parent. The entries are
    // built on `aboutToShow`, so each opening shows the current maps and choice.
    auto* menu = new QMenu(m_menu);
    connect(menu, &QMenu::aboutToShow, this, &TrackMapCard::buildMenu);
    m_menu->setMenu(menu);
    header->addWidget(m_menu);
    if (m_trailing) header->addWidget(m_trailing);
    column->addLayout(header);

    // Why the chosen map is not the one drawn, in its own line above the map.
    m_mismatch = new QLabel(this);
    m_mismatch->setObjectName(QStringLiteral("mapaNaoServe"));
    m_mismatch->setTextFormat(Qt::PlainText);  // the map's name is the user's text
    m_mismatch->setWordWrap(true);
    m_mismatch->setFont(Fonts::sans(Fonts::small));
    m_mismatch->hide();
    column->addWidget(m_mismatch);

    // The lambda holds a reference to the settings object itself, not to the card, and reads the
    // axis mode at each call; the settings must therefore outlive the canvas.
    m_canvas = new TrackMapCanvas(m_state, m_settings, m_imagery,
                                  clock ? *clock : Clock::system(),
                                  [&settings = m_settings] { return axisByTime(settings); }, this);
    column->addWidget(m_canvas, 1);

    // The fit button is shown only while the view is zoomed, so a view change can alter which
    // header fits.
    connect(m_canvas, &TrackMapCanvas::viewChanged, this, &TrackMapCard::layoutHeader);
    connect(m_fit, &QToolButton::clicked, this, [this] { m_canvas->setView(MapView{}); });
    for (auto signal : {&AnalysisState::segmentsChanged, &AnalysisState::chosenMapChanged,
                        &AnalysisState::mapMismatchChanged, &AnalysisState::sessionsChanged})
        connect(&m_state, signal, this, &TrackMapCard::layoutHeader);
    for (auto signal : {&AnalysisState::chosenMapChanged, &AnalysisState::mapMismatchChanged,
                        &AnalysisState::referenceChanged, &AnalysisState::sessionsChanged})
        connect(&m_state, signal, this, &TrackMapCard::refreshMismatch);
    // Rotations written to the library reach the tint and tips of the turn buttons through this
    // signal.
    if (SessionDatabase* db = m_state.database())
        connect(db, &SessionDatabase::rotationsChanged, this, &TrackMapCard::refreshHeader);
    refreshHeader();
}

// A turn still to be written is written while the header it refreshes is still whole.
TrackMapCard::~TrackMapCard() { m_canvas->writeTurn(); }

// Asks the canvas rather than the library, so a turn that is shown but not yet written is
// included.
double TrackMapCard::rotation() const { return m_canvas->rotation(); }

// The header is refreshed here because the library is written only after the presses have rested
// for `settleMs`; waiting for `rotationsChanged` would leave the tint and tips behind the map.
void TrackMapCard::rotate(double delta) {
    m_canvas->turn(delta);
    refreshHeader();
}

void TrackMapCard::resetNorth() {
    m_canvas->writeTurn();  // a turn still to be written would land after the reset
    // The rotation is stored under the track's name, not with the session.
    if (SessionDatabase* db = m_state.database()) db->setMapRotation(m_state.trackName(), 0);
    refreshHeader();
}

// Gathers everything that depends on the rotation or the palette. The tips carry the current
// angle, while the accessible names stay free of it. Orange marks a map that is turned away from
// north.
void TrackMapCard::refreshHeader() {
    const double theta = rotation();
    const QColor tint = theta != 0 ? Palette::orange() : Palette::of(this).secondaryText();
    // The casts hold because the constructor creates these buttons as `HeaderButton`; a button of
    // another class put in these members would break them.
    static_cast<HeaderButton*>(m_ccw)->setTint(tint);
    static_cast<HeaderButton*>(m_cw)->setTint(tint);
    static_cast<HeaderButton*>(m_fit)->setTint(Palette::of(this).primaryText());
    m_ccw->setToolTip(TrackMapHeader::rotateTip(QStringLiteral("anti-horário"), theta));
    m_cw->setToolTip(TrackMapHeader::rotateTip(QStringLiteral("horário"), theta));
    m_ccw->setAccessibleName(QStringLiteral("Girar o mapa no sentido anti-horário"));
    m_cw->setAccessibleName(QStringLiteral("Girar o mapa no sentido horário"));
    // Only the text colour changes in a copy of the label's palette. The palette change event goes
    // to the label, not to the card, so `changeEvent` does not call back into here.
    QPalette amber = m_mismatch->palette();
    amber.setColor(QPalette::WindowText, Palette::of(this).amber());
    m_mismatch->setPalette(amber);
    refreshMismatch();
    layoutHeader();
}

void TrackMapCard::refreshMismatch() {
    const auto& map = m_state.chosenMap();
    const auto& ref = m_state.reference();
    // The reference lap's trace is asked for only when there is something to explain (asking
    // for it may align the session).
    const bool shown = m_state.mapMismatch() && map && ref && !m_state.sessions().empty();
    // A null trace, whether not asked for or not available, takes the same way out below: no line
    // is shown.
    const LapTrace* trace = shown ? m_state.traceRef(*ref) : nullptr;
    if (!trace) {
        m_mismatch->hide();
        m_mismatch->clear();
        return;
    }
    // `front()` is sound here because a non-null trace implies `shown`, which requires a non-empty
    // list of sessions.
    const auto reason = MapMismatch::reason(*map, *trace, m_state.sessions().front().data.origin);
    m_mismatch->setText(MapMismatch::text(map->name, reason, trace->length(), map->length()));
    m_mismatch->show();
}

// Measures all five candidates, picks one, decides which buttons still have room and only then
// applies texts and styles. It runs on every resize and on changes of view, map or sectors.
void TrackMapCard::layoutHeader() {
    // A chosen map that does not fit counts as automatic, since the sectors drawn are then the
    // automatic ones.
    const bool automatic = !m_state.chosenMap() || m_state.mapMismatch();
    const QString mapName = m_state.chosenMap() ? m_state.chosenMap()->name : QString();
    const int sectors = int(m_state.segments().size());
    const bool zoomed = m_canvas->view().zoomed();
    const QFontMetrics titleFm(m_title->font());

    // Ideal widths of the five candidates: the fixed parts plus title, fit button and menu label.
    const QFont& small = m_menu->font();
    const int spacing = 5;
    // The turn buttons are in every candidate: 2 * (20 + 5) = 50. The leading and trailing widgets
    // count only when the card was given them.
    const double fixed =
        (m_leading ? m_leading->sizeHint().width() + spacing : 0) +
        (m_trailing ? m_trailing->sizeHint().width() + spacing : 0) +
        2 * (HeaderButton::widthFor(small, QString(), false) + spacing);
    std::array<double, 5> widths{};
    for (int c = 0; c < 5; ++c) {
        const QString t = TrackMapHeader::title(c);
        double w = fixed + (t.isEmpty() ? 0 : titleFm.horizontalAdvance(t) + 2 * spacing);
        if (zoomed)
            w += spacing + HeaderButton::widthFor(
                               small, TrackMapHeader::full(c) ? m_fit->text() : QString(), false);
        const QString label =
            TrackMapHeader::count(c)
                ? TrackMapHeader::menuText(TrackMapHeader::full(c), automatic, mapName, sectors)
                : QString();
        w += HeaderButton::widthFor(small, label, true);
        widths[std::size_t(c)] = w;
    }
    // 28 is the left and right margin of 14 each set in the constructor.
    const double available = width() - 28;
    m_candidate = TrackMapHeader::candidate(available, widths);
    // Narrower than the narrowest candidate, the rotate buttons (with the fit button), then the
    // map menu give way, so the close button stays whole; the title keeps what fits of "Mapa".
    const double rotateWidth = 2 * (HeaderButton::widthFor(small, QString(), false) + spacing);
    // The rotate buttons also give way before the title shrinks below "M…".
    const double leastTitle = titleFm.horizontalAdvance(QStringLiteral("M…")) + 2 * spacing;
    // `widths[4]` holds no title, so the least title is added here. Unzoomed and without leading
    // or trailing widgets it is 50 + 20 = 70; with a least title of 28 the turn buttons show from
    // 98 on, and the map menu from 70 - 50 = 20 on.
    const bool rotate = available >= widths[4] + leastTitle;
    const bool mapMenu = available >= widths[4] - rotateWidth;
    const QString t = TrackMapHeader::title(m_candidate);
    m_title->setText(t.isEmpty() ? QStringLiteral("Mapa") : t);
    m_fit->setVisible(zoomed && rotate);
    m_ccw->setVisible(rotate);
    m_cw->setVisible(rotate);
    m_menu->setVisible(mapMenu);
    // The style is what makes the text count in the button's size and painting, so it must follow
    // the same candidate as the widths measured above.
    m_fit->setToolButtonStyle(TrackMapHeader::full(m_candidate) ? Qt::ToolButtonTextBesideIcon
                                                                : Qt::ToolButtonIconOnly);
    const bool count = TrackMapHeader::count(m_candidate);
    m_menu->setText(count ? TrackMapHeader::menuText(TrackMapHeader::full(m_candidate), automatic,
                                                     mapName, sectors)
                          : QString());
    m_menu->setToolButtonStyle(count ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_fit->updateGeometry();
    m_menu->updateGeometry();
}

// Runs before each opening and starts from an empty menu. The action group makes the automatic
// entry and the maps exclude one another.
void TrackMapCard::buildMenu() {
    QMenu* menu = m_menu->menu();
    menu->clear();
    const bool automatic = !m_state.chosenMap() || m_state.mapMismatch();
    menu->addSection(QStringLiteral("Setores"));
    auto* group = new QActionGroup(menu);
    QAction* autoItem = menu->addAction(QStringLiteral("Automático (curvas detectadas)"));
    autoItem->setCheckable(true);
    // Ticked also when a chosen map does not fit, so the tick matches the sectors on screen rather
    // than the stored choice.
    autoItem->setChecked(automatic);
    group->addAction(autoItem);
    connect(autoItem, &QAction::triggered, this, [this] {
        m_state.setChosenMap(std::nullopt);
        m_state.refreshMaps(false);
    });
    for (const TrackMap& map : m_state.availableMaps()) {
        QAction* a = menu->addAction(
            TrackMapHeader::mapEntry(map.track, map.name, int(map.sectors.size())));
        a->setCheckable(true);
        // Compared by id, so two maps with the same name are told apart.
        a->setChecked(!automatic && m_state.chosenMap() && m_state.chosenMap()->id == map.id);
        group->addAction(a);
        // `map` is copied into the lambda because the loop's reference belongs to the list in the
        // state, which may have changed by the time the entry is triggered.
        connect(a, &QAction::triggered, this, [this, map] {
            m_state.setChosenMap(map);
            m_state.refreshMaps(false);
        });
    }
    // Tests the choice itself and not `automatic`: with a chosen map that does not fit, this entry
    // is left out.
    if (!m_state.chosenMap()) {
        QAction* save = menu->addAction(QStringLiteral("Salvar o automático como mapa da pista"));
        connect(save, &QAction::triggered, this, [this] { m_state.saveAutoMap(); });
    }
    if (m_navigation) {
        QAction* manage = menu->addAction(QStringLiteral("Gerenciar mapas…"));
        // The navigation object is the receiver, so the connection ends with it.
        connect(manage, &QAction::triggered, m_navigation.data(), &Navigation::openTrackMaps);
    }
    MapBackgroundMenu::addSection(menu, m_settings, m_imagery);
}

void TrackMapCard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    CardLook::paintBoardCard(p, QRectF(rect()), Palette::of(this), event->region());
}

// The candidate depends on the card's width, so it is chosen again at every size.
void TrackMapCard::resizeEvent(QResizeEvent*) { layoutHeader(); }

void TrackMapCard::changeEvent(QEvent* event) {
    // The tints and the amber of the mismatch line are stored colours, so a switch between light
    // and dark has to set them again.
    if (event->type() == QEvent::PaletteChange) refreshHeader();
    QWidget::changeEvent(event);
}

// Leaves the imagery and the clock to the constructor's defaults.
QWidget* makeTrackMapCard(const CardContext& ctx) { return new TrackMapCard(ctx); }

}  // namespace zavora
