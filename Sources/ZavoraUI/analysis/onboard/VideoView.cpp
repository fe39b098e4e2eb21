// The onboard picture (see VideoView.h).
#include "ZavoraUI/analysis/onboard/VideoView.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "ZavoraUI/analysis/onboard/OnboardRules.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Theme.h"

namespace zavora {

// Paints, from back to front, a black rounded area, the frame, then the gauge overlay or the
// dimmed badge, and last the loading ring. The setters store state and schedule a repaint;
// `paintEvent` reads it all, using `fitted` both to place the picture in the widget and the frame
// inside the picture. A resize announces the drawn size in device pixels, so that frames can be
// made to match. The timer turns the ring 30 degrees every 80 ms, a full turn in 0.96 s.
VideoView::VideoView(QWidget* parent) : QWidget(parent), m_spin(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void VideoView::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void VideoView::setAspect(double aspect) {
    // `!(aspect > 0)` turns NaN away too, so `heightForWidth` always divides by a positive number.
    if (!(aspect > 0) || aspect == m_aspect) return;
    m_aspect = aspect;
    // The preferred height follows the aspect, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void VideoView::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    // Animations are looked at only when loading begins; with them off the ring is still drawn,
    // but stands still.
    if (loading && Theme::instance().animationsEnabled())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void VideoView::setOutside(bool outside) {
    if (outside == m_outside) return;
    m_outside = outside;
    update();
}

void VideoView::setOverlay(std::optional<OnboardOverlay::Input> overlay) {
    m_overlay = std::move(overlay);
    update();
}

QRectF VideoView::fitted(const QRectF& area, double aspect) {
    if (area.isEmpty() || !(aspect > 0)) return {};
    double w = area.width();
    // Full width is tried first: 400 x 200 at 16:9 would need a height of 225, so the height
    // becomes 200 and the width about 355.6.
    double h = w / aspect;
    if (h > area.height()) {
        h = area.height();
        w = h * aspect;
    }
    // Centred across, but kept at the top of the area.
    return {area.center().x() - w / 2, area.top(), w, h};
}

QRectF VideoView::pictureRect() const { return fitted(QRectF(rect()), m_aspect); }

int VideoView::heightForWidth(int width) const { return int(std::lround(width / m_aspect)); }

QSize VideoView::sizeHint() const { return {320, heightForWidth(320)}; }

QSize VideoView::minimumSizeHint() const { return {96, 54}; }

void VideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit pictureSizeChanged((pictureRect().size() * devicePixelRatioF()).toSize());
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = pictureRect();
    if (r.isEmpty()) return;
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(r, 4, 4);
    p.setClipPath(clip);
    p.fillRect(r, Qt::black);
    if (!m_picture.isNull()) {
        // The frame keeps its own shape inside the picture's place (a file whose stated aspect
        // and frames disagree is letterboxed, never stretched).
        const QRectF at = fitted(r, double(m_picture.width()) / double(m_picture.height()));
        // `fitted` puts the frame at the top, so it is moved down here to leave equal black bars
        // above and below.
        const QRectF placed(at.left(), r.center().y() - at.height() / 2, at.width(), at.height());
        const QSizeF device = placed.size() * devicePixelRatioF();
        // The announced size was rounded to whole pixels, so a width within one pixel counts as a
        // match and is drawn without smoothing.
        if (std::abs(device.width() - m_picture.width()) > 1)
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(placed, m_picture);
    }
    if (m_overlay && !m_outside) OnboardOverlay::paint(p, r, *m_overlay);

    if (m_outside) {
        // The picture is not the cursor's moment: dimmed under the badge that says so.
        p.fillRect(r, QColor(0, 0, 0, qRound(0.45 * 255)));
        const QFont font = Fonts::sans(Fonts::label, QFont::Medium);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const QString text = OnboardRules::outsideBadge;
        const QSizeF box(fm.horizontalAdvance(text) + 20, fm.height() + 12);
        const QRectF badge(r.center() - QPointF(box.width() / 2, box.height() / 2), box);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, qRound(0.7 * 255)));
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    if (m_loading) {
        const QRectF ring(r.center() - QPointF(9, 9), QSizeF(18, 18));
        p.setPen(QPen(QColor(255, 255, 255, 70), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Arcs are given in sixteenths of a degree, counter-clockwise, so the negated angle turns
        // the 100-degree arc clockwise.
        p.drawArc(ring, -m_angle * 16, 100 * 16);
    }
}

}  // namespace zavora
