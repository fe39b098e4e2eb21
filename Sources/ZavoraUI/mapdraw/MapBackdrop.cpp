// The backdrop's load cycle and drawing, the credit label and the background picker.
#include "ZavoraUI/mapdraw/MapBackdrop.h"

#include <QActionGroup>
#include <QCoroFuture>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QtConcurrent>
#include <cmath>
#include <numbers>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora {

// ---- MapBackdrop

MapBackdrop::MapBackdrop(MapImagery& imagery, Clock& clock, QObject* parent)
    : QObject(parent), m_imagery(imagery), m_clock(clock) {
    // Runs with the region and size of the last `setFetch`, so the same area is asked for again
    // although `m_identity` has not changed. The picture is dropped before `restart(false)`, which
    // then has nothing on screen to keep and loads without the settle delay.
    connect(&m_imagery, &MapImagery::sourcesChanged, this, [this] {
        // Another server or key: what is shown came from the old one.
        if (m_background == MapBackground::none) return;
        const bool had = m_loaded.has_value();
        m_loaded.reset();
        m_prepared.reset();
        if (had) emit changed();
        restart(false);
    });
}

// Tells a load in flight to stop. Its coroutine may still resume after this object is gone, which
// is why `load` holds a QPointer to it.
MapBackdrop::~MapBackdrop() { m_stop.request_stop(); }

// The key by which `setFetch` recognises a repeated request. The size is cut to whole pixels, so
// 800.2 and 800.9 wide both give 800 and a change below one pixel starts no new load.
QString MapBackdrop::identity(MapBackground background, const MapRegion& fetch, QSizeF size) {
    return MapBackgrounds::raw(background) + u'|' + QString::number(qHash(fetch)) + u'|' +
           QString::number(qint64(size.width())) + u'x' + QString::number(qint64(size.height()));
}

// Cheap to call repeatedly: an unchanged request returns before touching the load in progress. The
// members must be set before `restart`, because `load` reads them.
void MapBackdrop::setFetch(MapBackground background, const MapRegion& fetch, QSizeF fetchSize) {
    const QString id = identity(background, fetch, fetchSize);
    if (id == m_identity) return;
    const bool backgroundChanged = background != m_background;
    m_identity = id;
    m_background = background;
    m_fetch = fetch;
    m_fetchSize = fetchSize;
    // A picture of another background must not stay up under the new choice. When only the region
    // or size changes it stays, drawn at its own place, until the new one arrives.
    if (backgroundChanged && m_loaded) {
        m_loaded.reset();
        m_prepared.reset();
        emit changed();
    }
    // With a picture on screen the load waits for the view to settle; with none it starts at once.
    restart(m_loaded.has_value());
}

// Supersedes whatever was running or waiting: the old token is stopped, the pending timer dropped
// and the ticket raised, so an older load that still finishes fails its checks. A fresh stop
// source is needed because a stopped one cannot be reset.
void MapBackdrop::restart(bool wait) {
    m_stop.request_stop();
    m_stop = std::stop_source();
    m_settle.reset();
    const quint64 ticket = ++m_ticket;
    if (m_background == MapBackground::none) {
        m_loading = false;
        if (m_loaded) {
            m_loaded.reset();
            m_prepared.reset();
            emit changed();
        }
        return;
    }
    // Set before the wait, so the settle delay already counts as loading.
    m_loading = true;
    const std::stop_token stop = m_stop.get_token();
    if (!wait) {
        load(ticket, stop);
        return;
    }
    m_settle = m_clock.schedule(std::chrono::milliseconds(settleMs), [this, ticket, stop] {
        load(ticket, stop);  // the spent timer's handle is dropped by the next restart
    });
}

// The ticket and token are taken by value, so the coroutine keeps its own copies across
// suspensions. It resumes after each wait to a world that may have changed, and checks again
// before it writes any member.
QCoro::Task<> MapBackdrop::load(quint64 ticket, std::stop_token stop) {
    QPointer<MapBackdrop> self(this);
    auto picture = co_await m_imagery.image(m_background, m_fetch, m_fetchSize, stop);
    // `self` is tested first, since reading `m_ticket` needs a living object. A superseded load
    // leaves `m_loading` alone: that flag now belongs to the newer restart.
    if (!self || stop.stop_requested() || ticket != m_ticket) co_return;
    if (!picture) {
        m_loading = false;
        co_return;  // a failure keeps what is shown
    }
    std::optional<Scaled> prepared;
    // The preparer is asked for its job here, before the work moves to a pool thread; the lambda
    // there holds copies of the job and the picture and does not capture `this`.
    if (Prepare job = m_preparer ? m_preparer() : Prepare{}) {
        // A named future: GCC 12 destroys a temporary QFuture inside a co_await expression twice.
        QFuture<std::optional<Scaled>> preparing =
            QtConcurrent::run([job, shown = *picture] { return job(shown); });
        prepared = co_await preparing;
        if (!self || stop.stop_requested() || ticket != m_ticket) co_return;
    }
    // Cleared before `take`, so whoever handles `changed` already sees the load as finished.
    m_loading = false;
    take(std::move(*picture), std::move(prepared));
}

std::optional<MapBackdrop::Scaled> MapBackdrop::prepareNow(const MapPicture& picture) const {
    const Prepare job = m_preparer ? m_preparer() : Prepare{};
    return job ? job(picture) : std::nullopt;
}

// Both parts are replaced before the signal, so a listener cannot pair the new picture with the
// preparation of the old one.
void MapBackdrop::take(MapPicture picture, std::optional<Scaled> prepared) {
    m_loaded = std::move(picture);
    m_prepared = std::move(prepared);
    emit changed();
}

// Gives the rectangle, in view pixels, that `covered` fills when `view` fills `size`. Degrees from
// centre to centre are scaled to the unit of `width` and `height`, longitude shrinking with the
// cosine of the latitude (half at 60°). With a view 1000 high on 500 pixels, a centre 0.001°
// further north lies 111.32 units, so 55.66 pixels, higher; north is subtracted because y grows
// downwards.
QRectF MapBackdrop::placement(const MapRegion& covered, const MapRegion& view, QSizeF size) {
    // Written as a negated comparison so that NaN is refused along with zero and negative extents;
    // `paint` then skips the invalid rectangle.
    if (!(view.width > 0) || !(view.height > 0)) return {};
    const double px = size.width() / view.width, py = size.height() / view.height;
    const double e =
        (covered.lon - view.lon) * 111320 * std::cos(view.lat * std::numbers::pi / 180.0);
    const double n = (covered.lat - view.lat) * 111320;
    const double w = covered.width * px, h = covered.height * py;
    const QPointF centre(size.width() / 2 + e * px, size.height() / 2 - n * py);
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void MapBackdrop::paint(QPainter& painter, const MapRegion& view, QSizeF size, bool smooth) const {
    if (m_background == MapBackground::none || !m_loaded || !(view.width > 0)) return;
    const QRectF target = placement(m_loaded->region, view, size);
    if (!target.isValid() || m_loaded->image.isNull()) return;
    // Device pixels per image pixel of the full bitmap decide which halving to draw.
    const double device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The squared length of a horizontal unit step after the painter's transform, which also holds
    // under rotation: doubled and turned by 90°, m11 is 0 and m12 is 2, giving 4, whose root is
    // the scale 2.
    const double scale = painter.transform().m11() * painter.transform().m11() +
                         painter.transform().m12() * painter.transform().m12();
    // For example, a target 500 wide on a screen of ratio 2, drawn from an image 2000 wide, gives
    // 0.5.
    const double perPixel =
        target.width() * device * std::sqrt(scale) / double(m_loaded->image.width());
    const QImage& level = m_loaded->level(perPixel);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(target, level);
    painter.restore();
}

// ---- MapCredit

MapCredit::MapCredit(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(Fonts::sans(10));
    hide();
}

void MapCredit::setText(const QString& attribution) {
    m_text = attribution;
    setVisible(!m_text.isEmpty());
    setToolTip(m_text);
    updateGeometry();
    adjustSize();
    update();
}

// The text is capped at 320 pixels; the added 16 is a 4-pixel margin around the box plus 4 pixels
// of padding on both sides. A text 100 wide asks for 116, and `paintEvent` gets back to 100 for
// eliding: 116 - 8 - 8.
QSize MapCredit::sizeHint() const {
    if (m_text.isEmpty()) return QSize(0, 0);
    const QFontMetrics fm(font());
    return QSize(std::min(fm.horizontalAdvance(m_text), 320) + 8 + 8, fm.height() + 2 + 8);
}

void MapCredit::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    QPainterPath shape;
    shape.addRoundedRect(box, 2, 2);
    p.fillPath(shape, pal.detail());
    p.setPen(pal.primaryText());
    const QFontMetrics fm(font());
    p.drawText(box.adjusted(4, 1, -4, -1), Qt::AlignCenter,
               fm.elidedText(m_text, Qt::ElideRight, int(box.width()) - 8));
}

// ---- MapBackdropView

MapBackdropView::MapBackdropView(MapImagery& imagery, Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_imagery(imagery),
      m_backdrop(imagery, clock),
      m_credit(new MapCredit(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_backdrop, &MapBackdrop::changed, this, qOverload<>(&QWidget::update));
}

// `region` is what is drawn, `fetch` what is loaded; without a `fetch` they are the same, at the
// widget's size. A caller can thus move the view inside a larger fetched area without a new load.
void MapBackdropView::setRegion(MapBackground background, const MapRegion& region,
                                std::optional<MapRegion> fetch, std::optional<QSizeF> fetchSize) {
    m_region = region;
    m_backdrop.setFetch(background, fetch.value_or(region), fetchSize.value_or(QSizeF(size())));
    m_credit->setText(m_showsCredit ? m_imagery.attribution(background) : QString());
    placeCredit();
    // Needed because a move within the same fetch makes `setFetch` return early, without a
    // `changed` signal to cause the repaint.
    update();
}

void MapBackdropView::setShowsCredit(bool shows) {
    m_showsCredit = shows;
    m_credit->setText(shows ? m_imagery.attribution(m_backdrop.background()) : QString());
    placeCredit();
}

// Keeps the credit in the bottom right corner. Its size follows its text, so this runs after each
// text change as well as on resize.
void MapBackdropView::placeCredit() {
    const QSize s = m_credit->sizeHint();
    m_credit->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
}

void MapBackdropView::resizeEvent(QResizeEvent*) { placeCredit(); }

void MapBackdropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_backdrop.paint(p, m_region, QSizeF(size()));
}

// ---- MapBackgroundMenu

MapBackgroundMenu::MapBackgroundMenu(Settings& settings, MapImagery& imagery, bool showsTitle,
                                     QWidget* parent)
    : QToolButton(parent), m_settings(settings), m_imagery(imagery), m_showsTitle(showsTitle) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Fundo do mapa: sem fundo, OpenStreetMap ou satélite"));
    setAccessibleName(QStringLiteral("Fundo do mapa"));
    setIcon(Icons::icon(QStringLiteral("map")));
    setFont(Fonts::sans(Fonts::label));
    auto* menu = new QMenu(this);
    // Rebuilt at each opening, so the check mark and the backgrounds offered match the settings
    // and sources of that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        addSection(menu, m_settings, m_imagery);
    });
    setMenu(menu);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(MapBackgrounds::settingKey)) refresh();
    });
    connect(&m_imagery, &MapImagery::sourcesChanged, this, &MapBackgroundMenu::refresh);
    refresh();
}

// A stored background that is not offered now counts as none, but the setting is left as it is, so
// the choice returns once its source is offered again.
MapBackground MapBackgroundMenu::current(const Settings& settings, const MapImagery& imagery) {
    const MapBackground b =
        MapBackgrounds::of(settings.text(QString::fromLatin1(MapBackgrounds::settingKey),
                                         QString::fromLatin1(MapBackgrounds::defaultRaw)));
    return imagery.offered(b) ? b : MapBackground::none;
}

QString MapBackgroundMenu::label(MapBackground background) {
    return QStringLiteral("Fundo: ") + MapBackgrounds::title(background);
}

// Widens the button by the menu indicator's width when the title is shown.
QSize MapBackgroundMenu::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    if (m_showsTitle) {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    }
    return size;
}

void MapBackgroundMenu::refresh() {
    if (m_showsTitle) {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setText(label(current(m_settings, m_imagery)));
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

// Adds the choices to whatever `menu` already holds. `settings` is captured by reference in the
// actions' handlers and must outlive them.
void MapBackgroundMenu::addSection(QMenu* menu, Settings& settings, const MapImagery& imagery) {
    menu->addSection(QStringLiteral("Fundo do mapa"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const MapBackground chosen = current(settings, imagery);
    for (MapBackground b : MapBackgrounds::all) {
        if (!imagery.offered(b)) continue;
        QAction* a = menu->addAction(MapBackgrounds::title(b));
        a->setCheckable(true);
        a->setChecked(b == chosen);
        group->addAction(a);
        const QString raw = MapBackgrounds::raw(b);
        // Connected to `triggered`, which `setChecked` does not emit, so building the menu writes
        // no setting. The handler only stores the choice; a `MapBackgroundMenu` on these settings
        // updates its title through `Settings::changed`.
        QObject::connect(a, &QAction::triggered, menu, [&settings, raw] {
            settings.setValue(QString::fromLatin1(MapBackgrounds::settingKey), raw);
        });
    }
}

}  // namespace zavora
