// The mark's drawing and the brand fonts. The sectors are stroked with flat ends and mitred
// joins; unit = size / 64, gap 18° or 12°, radius 20 or 21 units, stroke 7 or 10 units (small or
// not). The application icon is painted from the same geometry, so the icon and the mark on the
// screens never drift apart.
#include "ZavoraUI/kit/Marca.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <array>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace Marca {

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tinta());
        const double r = side * 112.0 / 512.0;
        painter.drawRoundedRect(QRectF(0, 0, side, side), r, r);
        MarcaSimbolo::paint(painter, QRectF(0, 0, side, side), true);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void preparar() {
    Fonts::ensureRegistered();
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(applicationIcon());
}

namespace {
QFont brand(const QString& family, qreal pixelSize, QFont::Weight fallback, bool fixed) {
    if (Fonts::known(family)) {
        QFont font(family);
        font.setPixelSize(qRound(pixelSize));
        font.setWeight(QFont::DemiBold);
        return font;
    }
    QFont font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(fallback);
    return font;
}
}  // namespace

QFont sans(qreal pixelSize, QFont::Weight fallback) {
    return brand(Fonts::sansFamily, pixelSize, fallback, false);
}

QFont mono(qreal pixelSize, QFont::Weight fallback) {
    return brand(Fonts::monoFamily, pixelSize, fallback, true);
}

}  // namespace Marca

QPainterPath MarcaSimbolo::Setor::path(const QRectF& rect) const {
    // Qt counts angles counter-clockwise from three o'clock; the mark counts clockwise from
    // twelve, so the start is 90 - inicio and the sweep runs the other way.
    const QPointF c = rect.center();
    const QRectF circle(c.x() - raio, c.y() - raio, 2 * raio, 2 * raio);
    QPainterPath p;
    p.arcMoveTo(circle, 90.0 - inicio);
    p.arcTo(circle, 90.0 - inicio, -(fim - inicio));
    return p;
}

MarcaSimbolo::MarcaSimbolo(int tamanho, QWidget* parent) : QWidget(parent), m_tamanho(tamanho) {
    setAccessibleName(QStringLiteral("Velmora"));
    setFixedSize(m_tamanho, m_tamanho);
}

void MarcaSimbolo::setTamanho(int tamanho) {
    if (tamanho == m_tamanho) return;
    m_tamanho = tamanho;
    setFixedSize(m_tamanho, m_tamanho);
    update();
}

void MarcaSimbolo::setForcedDark(std::optional<bool> dark) {
    m_forcedDark = dark;
    update();
}

MarcaSimbolo::Geometry MarcaSimbolo::geometry(double tamanho) {
    const double unit = tamanho / 64.0;
    const bool small = tamanho <= 24;
    return {small ? 18.0 : 12.0, (small ? 20.0 : 21.0) * unit, (small ? 7.0 : 10.0) * unit};
}

std::array<MarcaSimbolo::Setor, 3> MarcaSimbolo::setores(double tamanho) {
    const Geometry g = geometry(tamanho);
    std::array<Setor, 3> out;
    for (int i = 0; i < 3; ++i) {
        out[i] = {120.0 * i + g.gap / 2, 120.0 * (i + 1) - g.gap / 2, g.radius};
    }
    return out;
}

void MarcaSimbolo::paint(QPainter& painter, const QRectF& square, bool dark) {
    const double side = std::min(square.width(), square.height());
    const QRectF frame(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    const Geometry g = geometry(side);
    const auto sectors = setores(side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QPen pen(i == 0 ? Palette::orange() : (dark ? Marca::giz() : Marca::tinta()));
        pen.setWidthF(g.lineWidth);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(sectors[i].path(frame));
    }
    painter.restore();
}

void MarcaSimbolo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_forcedDark.value_or(Palette::of(this).dark));
}

}  // namespace zavora
