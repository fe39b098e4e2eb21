// The track map card: its header and the menu of sectors and background. The map area and its
// gestures are TrackMapCanvas's.
#include "ZavoraUI/analysis/map/TrackMapCard.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "support/Clock.h"
#include "support/Settings.h"
#include "ZavoraUI/analysis/map/MapBackdrop.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/shell/Navigation.h"

namespace zavora {

namespace TrackMapHeader {

int candidate(double available, const std::array<double, 5>& widths) {
    for (int i = 0; i < 4; ++i)
        if (widths[std::size_t(i)] <= available) return i;
    return 4;
}

QString title(int c) {
    if (c <= 1) return QStringLiteral("Mapa da pista");
    if (c <= 3) return QStringLiteral("Mapa");
    return {};
}

bool full(int c) { return c == 0; }
bool count(int c) { return c <= 2; }

QString rotateTip(const QString& direction, double rotation) {
    QString text = QStringLiteral("Girar o mapa 5° no sentido ") + direction;
    if (rotation != 0)
        text += QStringLiteral(" (agora %1°). Botão direito: voltar ao norte")
                    .arg(qint64(std::trunc(rotation)));
    return text;
}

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

namespace {
QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(Icons::icon(symbol));
    b->setIconSize(QSize(14, 14));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
}  // namespace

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
    m_title = new QLabel(QStringLiteral("Mapa da pista"), this);
    m_title->setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);

    m_fit = iconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                       QStringLiteral("Voltar à pista inteira (ou duplo clique no mapa)"), this);
    m_fit->setFont(Fonts::sans(Fonts::small));
    m_fit->setText(QStringLiteral("Ajustar"));
    header->addWidget(m_fit);
    m_ccw = iconButton(QStringLiteral("arrow.counterclockwise"), QString(), this);
    m_cw = iconButton(QStringLiteral("arrow.clockwise"), QString(), this);
    for (QToolButton* b : {m_ccw, m_cw}) {
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this, [this, b](const QPoint& at) {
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

    m_menu = new QToolButton(this);
    m_menu->setAutoRaise(true);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setIcon(Icons::icon(QStringLiteral("map"), Palette::orange()));
    m_menu->setIconSize(QSize(14, 14));
    m_menu->setFont(Fonts::sans(Fonts::small));
    m_menu->setToolTip(QStringLiteral("Setores e fundo do mapa"));
    m_menu->setAccessibleName(QStringLiteral("Setores e fundo do mapa"));
    m_menu->setMinimumSize(18, 20);
    auto* menu = new QMenu(m_menu);
    connect(menu, &QMenu::aboutToShow, this, &TrackMapCard::buildMenu);
    m_menu->setMenu(menu);
    header->addWidget(m_menu);
    if (m_trailing) header->addWidget(m_trailing);
    column->addLayout(header);

    m_canvas = new TrackMapCanvas(m_state, m_settings, m_imagery,
                                  clock ? *clock : Clock::system(),
                                  [&settings = m_settings] { return axisByTime(settings); }, this);
    column->addWidget(m_canvas, 1);

    connect(m_canvas, &TrackMapCanvas::viewChanged, this, &TrackMapCard::layoutHeader);
    connect(m_fit, &QToolButton::clicked, this, [this] { m_canvas->setView(MapView{}); });
    for (auto signal : {&AnalysisState::segmentsChanged, &AnalysisState::chosenMapChanged,
                        &AnalysisState::mapMismatchChanged, &AnalysisState::sessionsChanged})
        connect(&m_state, signal, this, &TrackMapCard::layoutHeader);
    if (SessionDatabase* db = m_state.database())
        connect(db, &SessionDatabase::rotationsChanged, this, &TrackMapCard::refreshHeader);
    refreshHeader();
}

double TrackMapCard::rotation() const { return m_canvas->rotation(); }

void TrackMapCard::rotate(double delta) {
    SessionDatabase* db = m_state.database();
    if (!db) return;
    db->setMapRotation(m_state.trackName(), rotation() + delta);
    refreshHeader();
}

void TrackMapCard::resetNorth() {
    if (SessionDatabase* db = m_state.database()) db->setMapRotation(m_state.trackName(), 0);
    refreshHeader();
}

void TrackMapCard::refreshHeader() {
    const double theta = rotation();
    const QColor tint = theta != 0 ? Palette::orange() : Palette::of(this).secondaryText();
    m_ccw->setIcon(Icons::icon(QStringLiteral("arrow.counterclockwise"), tint));
    m_cw->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), tint));
    m_ccw->setToolTip(TrackMapHeader::rotateTip(QStringLiteral("anti-horário"), theta));
    m_cw->setToolTip(TrackMapHeader::rotateTip(QStringLiteral("horário"), theta));
    m_ccw->setAccessibleName(QStringLiteral("Girar o mapa no sentido anti-horário"));
    m_cw->setAccessibleName(QStringLiteral("Girar o mapa no sentido horário"));
    layoutHeader();
}

void TrackMapCard::layoutHeader() {
    const bool automatic = !m_state.chosenMap() || m_state.mapMismatch();
    const QString mapName = m_state.chosenMap() ? m_state.chosenMap()->name : QString();
    const int sectors = int(m_state.segments().size());
    const bool zoomed = m_canvas->view().zoomed();
    const QFontMetrics titleFm(m_title->font()), small(m_menu->font());

    // Ideal widths of the five candidates: the fixed parts plus title, fit button and menu label.
    const double fixed = (m_leading ? m_leading->sizeHint().width() + 5 : 0) +
                         (m_trailing ? m_trailing->sizeHint().width() + 5 : 0) + 2 * (24 + 5);
    std::array<double, 5> widths{};
    for (int c = 0; c < 5; ++c) {
        const QString t = TrackMapHeader::title(c);
        double w = fixed + (t.isEmpty() ? 0 : titleFm.horizontalAdvance(t) + 13);
        if (zoomed)
            w += 26 + (TrackMapHeader::full(c) ? small.horizontalAdvance(QStringLiteral("Ajustar")) + 6 : 0);
        const QString label =
            TrackMapHeader::count(c)
                ? TrackMapHeader::menuText(TrackMapHeader::full(c), automatic, mapName, sectors)
                : QString();
        w += 30 + (label.isEmpty() ? 0 : small.horizontalAdvance(label) + 18);
        widths[std::size_t(c)] = w;
    }
    m_candidate = TrackMapHeader::candidate(width() - 28, widths);
    const QString t = TrackMapHeader::title(m_candidate);
    m_title->setText(t);
    m_title->setVisible(!t.isEmpty());
    m_fit->setVisible(zoomed);
    m_fit->setToolButtonStyle(TrackMapHeader::full(m_candidate) ? Qt::ToolButtonTextBesideIcon
                                                                : Qt::ToolButtonIconOnly);
    const bool count = TrackMapHeader::count(m_candidate);
    m_menu->setText(count ? TrackMapHeader::menuText(TrackMapHeader::full(m_candidate), automatic,
                                                     mapName, sectors)
                          : QString());
    m_menu->setToolButtonStyle(count ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    m_menu->setStyleSheet(count ? QString()
                                : QStringLiteral("QToolButton::menu-indicator { image: none; }"));
}

void TrackMapCard::buildMenu() {
    QMenu* menu = m_menu->menu();
    menu->clear();
    const bool automatic = !m_state.chosenMap() || m_state.mapMismatch();
    menu->addSection(QStringLiteral("Setores"));
    auto* group = new QActionGroup(menu);
    QAction* autoItem = menu->addAction(QStringLiteral("Automático (curvas detectadas)"));
    autoItem->setCheckable(true);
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
        a->setChecked(!automatic && m_state.chosenMap() && m_state.chosenMap()->id == map.id);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, map] {
            m_state.setChosenMap(map);
            m_state.refreshMaps(false);
        });
    }
    if (!m_state.chosenMap()) {
        QAction* save = menu->addAction(QStringLiteral("Salvar o automático como mapa da pista"));
        connect(save, &QAction::triggered, this, [this] { m_state.saveAutoMap(); });
    }
    if (m_navigation) {
        QAction* manage = menu->addAction(QStringLiteral("Gerenciar mapas…"));
        connect(manage, &QAction::triggered, m_navigation.data(), &Navigation::openTrackMaps);
    }
    MapBackgroundMenu::addSection(menu, m_settings, m_imagery);
}

void TrackMapCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(shape, pal.card());
    p.setPen(QPen(pal.rule(), 1));
    p.drawPath(shape);
}

void TrackMapCard::resizeEvent(QResizeEvent*) { layoutHeader(); }

void TrackMapCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshHeader();
    QWidget::changeEvent(event);
}

QWidget* makeTrackMapCard(const CardContext& ctx) { return new TrackMapCard(ctx); }

}  // namespace zavora
