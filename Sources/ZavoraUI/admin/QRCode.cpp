// QR codes through libqrencode (see QRCode.h).
#include "ZavoraUI/admin/QRCode.h"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace QRCode {

// The text goes in as UTF-8 bytes, so an accented letter counts as two or more bytes towards what
// a code can hold.
std::optional<Matrix> encode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return std::nullopt;
    // The deleter frees the library's code on every return below. The 0 lets libqrencode pick the
    // smallest version that holds the bytes at level M; a null result ends in nullopt.
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    Matrix m;
    m.size = code->width;
    m.dark.resize(std::size_t(m.size) * std::size_t(m.size));
    // libqrencode gives one byte per module, row after row. Only its lowest bit says dark; the
    // other bits describe the module's role and must be masked off.
    for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

// Integer division rounds down so the whole code fits. With size 29 and side 180, total is 37 and
// a module gets 4 pixels, 148 in all. Size 177 gives 185, so the minimum of 1 makes an image wider
// than the side.
int modulePixels(int size, int side) {
    const int total = size + 2 * quietZone;
    if (total <= 0) return 1;
    return std::max(1, side / total);
}

QImage image(const Matrix& m, int module) {
    const int total = (m.size + 2 * quietZone) * module;
    QImage out(total, total, QImage::Format_RGB32);
    out.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < m.size; ++y) {
        for (int x = 0; x < m.size; ++x) {
            // Light modules and the quiet zone are already there from the white fill, so only dark
            // modules are painted.
            if (!m.at(x, y)) continue;
            const int left = (x + quietZone) * module;
            const int top = (y + quietZone) * module;
            for (int dy = 0; dy < module; ++dy) {
                // Format_RGB32 stores each pixel as one 32-bit QRgb, which makes this cast valid;
                // another image format would break it.
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(top + dy));
                std::fill(line + left, line + left + module, black);
            }
        }
    }
    return out;
}

QImage image(const QString& text, int module) {
    const std::optional<Matrix> m = encode(text);
    // The overload for a matrix does not check `module` itself, so a size below 1 is stopped here.
    if (!m || module < 1) return {};
    return image(*m, module);
}

}  // namespace QRCode

QRCodeView::QRCodeView(QWidget* parent) : QWidget(parent) {
    setFixedSize(180, 180);
    setAccessibleName(QStringLiteral("QR para o app autenticador"));
}

void QRCodeView::setText(const QString& text) {
    m_matrix = QRCode::encode(text);
    update();
}

void QRCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    if (!m_matrix) {
        p.setPen(pal.secondaryText());
        p.setFont(Fonts::sans(Fonts::label));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   QRCode::unavailable);
        return;
    }
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(square, Qt::white);
    // Whole device pixels a module; the quiet zone is the square's white margin.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, not logical ones: at ratio 2 the 180-wide view offers 360, so a code
    // of size 29 gets 9 pixels a module and an image 333 wide.
    const int module = QRCode::modulePixels(m_matrix->size, int(width() * ratio));
    QImage code = QRCode::image(*m_matrix, module);
    const int total = code.width();
    // Tells the painter that the image is already in device pixels. Without it those 333 pixels
    // would be drawn as 333 logical units, beyond the view.
    code.setDevicePixelRatio(ratio);
    const QSizeF shown(total / ratio, total / ratio);
    const QPointF at((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Rounding the corner to a device pixel keeps module edges sharp. In the same example the
    // margin is 6.75 logical, 13.5 device pixels, which rounds to 14 and is drawn at 7.
    p.drawImage(QPointF(std::round(at.x() * ratio) / ratio, std::round(at.y() * ratio) / ratio),
                code);
}

}  // namespace zavora
