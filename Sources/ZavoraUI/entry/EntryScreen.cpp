// The entry screen, its brand panel and the animated lap.
#include "ZavoraUI/entry/EntryScreen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"

namespace zavora {

namespace {
constexpr double lapSeconds = 6.0;
constexpr double litLength = 0.12;
// 1 January 2001 00:00 UTC: the phase is counted from there, so every window agrees on it.
constexpr qint64 referenceEpochMs = 978307200000LL;

// The part of `path` from `from` to `to` (fractions of its length), as a polyline sampled finely
// enough to look smooth at any size drawn here.
QPainterPath trimmed(const QPainterPath& path, double from, double to) {
    QPainterPath out;
    if (to <= from) return out;
    const int steps = std::max(8, int((to - from) * 400));
    for (int i = 0; i <= steps; ++i) {
        const double t = from + (to - from) * i / steps;
        const QPointF point = path.pointAtPercent(std::clamp(t, 0.0, 1.0));
        if (i == 0) {
            out.moveTo(point);
        } else {
            out.lineTo(point);
        }
    }
    return out;
}
}  // namespace

EntryLapTrace::EntryLapTrace(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(1000 / 30);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        setPhase(phase((QDateTime::currentMSecsSinceEpoch() - referenceEpochMs) / 1000.0));
    });
}

QPainterPath EntryLapTrace::track(const QRectF& r) {
    const auto at = [&r](double fx, double fy) {
        return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
    };
    QPainterPath path;
    path.moveTo(at(0.25, 0.85));
    path.lineTo(at(0.75, 0.85));
    path.quadTo(at(0.95, 0.85), at(0.92, 0.65));
    path.quadTo(at(0.90, 0.45), at(0.72, 0.45));
    path.quadTo(at(0.60, 0.40), at(0.85, 0.20));
    path.quadTo(at(0.95, 0.05), at(0.55, 0.10));
    path.lineTo(at(0.25, 0.12));
    path.quadTo(at(0.05, 0.12), at(0.08, 0.35));
    path.quadTo(at(0.10, 0.55), at(0.30, 0.55));
    path.quadTo(at(0.45, 0.58), at(0.10, 0.72));
    path.quadTo(at(0.05, 0.85), at(0.25, 0.85));
    path.closeSubpath();
    return path;
}

double EntryLapTrace::phase(double seconds) {
    double m = std::fmod(seconds, lapSeconds);
    if (m < 0) m += lapSeconds;
    return m / lapSeconds;
}

std::pair<std::pair<double, double>, std::pair<double, double>> EntryLapTrace::lit(double p) {
    const double end = p + litLength;
    if (end <= 1) return {{p, end}, {0, 0}};
    return {{p, 1.0}, {0.0, end - 1}};
}

void EntryLapTrace::setPhase(double p) {
    m_phase = p;
    update();
}

void EntryLapTrace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Theme::instance().animationsEnabled()) {
        // A still picture: the lit segment wrapping over the start of the lap.
        setPhase(0.95);
        return;
    }
    setPhase(phase((QDateTime::currentMSecsSinceEpoch() - referenceEpochMs) / 1000.0));
    m_timer.start();
}

void EntryLapTrace::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void EntryLapTrace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.9);
    const QPainterPath lap = track(QRectF(rect()).adjusted(6, 6, -6, -6));
    p.setBrush(Qt::NoBrush);
    QColor outline(255, 255, 255);
    outline.setAlphaF(0.08);
    p.setPen(QPen(outline, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(lap);
    p.setPen(QPen(Palette::orange(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto [first, second] = lit(m_phase);
    p.drawPath(trimmed(lap, first.first, first.second));
    if (second.second > second.first) p.drawPath(trimmed(lap, second.first, second.second));
}

BrandPanel::BrandPanel(QWidget* parent) : QWidget(parent), m_lap(new EntryLapTrace(this)) {
    setPalette(Theme::qpalette(true));
    setAutoFillBackground(false);
    setMinimumWidth(320);
    setMaximumWidth(560);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addStretch(1);
    auto* mark = new MarcaSimbolo(88, this);
    mark->setForcedDark(true);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Velmora"), this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Marca::sans(Fonts::title, QFont::DemiBold));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, Marca::giz());
    name->setPalette(namePalette);
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* line = new QLabel(tagline, this);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setFixedWidth(280);
    line->setMinimumHeight(line->heightForWidth(280));
    line->setFont(Fonts::sans(Fonts::body));
    QColor giz = Marca::giz();
    giz.setAlphaF(0.65);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::WindowText, giz);
    line->setPalette(linePalette);
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_lap->lower();
}

void BrandPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_lap->setGeometry(rect().adjusted(48, 48, -48, -48));
}

void BrandPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.07f, 0.07f, 0.07f));
}

EntryScreen::EntryScreen(CloudLogin& login, OnlineWatch& net, EntryCard::Options options,
                         QWidget* parent)
    : QWidget(parent) {
    // The window keeps the 900 x 600 minimum with its menu bar inside it; a height of our own on
    // top of the menu bar would make the window taller than a 640-pixel screen leaves under a
    // title bar and cut the bottom off.
    setMinimumWidth(900);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_brand = new BrandPanel(this);
    row->addWidget(m_brand, 460);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFocusPolicy(Qt::NoFocus);  // its fields take the keyboard, not the area
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QVBoxLayout(holder);
    // Room above and below the card that the stretches widen on a tall window; on a window of
    // 1000 × 640 the tallest card (a new account, offline, with an error) still fits unscrolled.
    centre->setContentsMargins(0, 8, 0, 8);
    centre->setSpacing(0);
    m_card = new EntryCard(login, net, std::move(options), holder);
    centre->addStretch(1);
    centre->addWidget(m_card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    scroll->setWidget(holder);
    row->addWidget(scroll, 740);
    connect(m_card, &EntryCard::signedIn, this, &EntryScreen::signedIn);
}

void EntryScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::of(this).detail());
}

}  // namespace zavora
