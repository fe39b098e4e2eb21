// Icon lookup, rendering and tinting. A picture is rendered from the SVG into a premultiplied
// image at the device pixel size and filled with the colour through its own alpha (SourceIn),
// so every icon takes exactly the colour asked for whatever colour the file strokes with.
#include "ZavoraUI/kit/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <map>
#include <memory>

#include "ZavoraUI/kit/Palette.h"

namespace zavora::Icons {

namespace {

QString pathOf(const QString& file) {
    return resourceFolder + u'/' + file + QStringLiteral(".svg");
}

// Symbol names used by the screens' designs, and the file of the set that stands for each.
const std::map<QString, QString>& table() {
    // Built at the first call and then only read. The map keeps its keys sorted, and symbols()
    // relies on that for its order. Several symbols may share a file, but each key must be unique:
    // a second entry with the same key would be dropped silently.
    static const std::map<QString, QString> names = {
        {"square.and.arrow.down", "download"},
        {"cylinder.split.1x2", "database"},
        {"wrench.and.screwdriver", "wrench"},
        {"chart.xyaxis.line", "chart-spline"},
        {"gearshape", "settings"},
        {"shield.lefthalf.filled", "shield-half"},
        {"circle.lefthalf.filled", "contrast"},
        {"person.crop.circle", "circle-user"},
        {"folder", "folder"},
        {"info.circle", "info"},
        {"exclamationmark.triangle", "triangle-alert"},
        {"exclamationmark.triangle.fill", "triangle-alert"},
        {"exclamationmark.circle.fill", "circle-alert"},
        {"checkmark.circle.fill", "circle-check"},
        {"checkmark", "check"},
        {"circle", "circle"},
        {"eye", "eye"},
        {"eye.slash", "eye-off"},
        {"sidebar.left", "panel-left"},
        {"chevron.down", "chevron-down"},
        {"chevron.up", "chevron-up"},
        {"chevron.right", "chevron-right"},
        {"chevron.left", "chevron-left"},
        {"chevron.up.chevron.down", "chevrons-up-down"},
        {"dot.radiowaves.left.and.right", "radio"},
        {"arrow.down.circle", "circle-arrow-down"},
        {"arrow.down.circle.fill", "circle-arrow-down"},
        {"arrow.up.circle.fill", "circle-arrow-up"},
        {"xmark", "x"},
        {"xmark.circle.fill", "circle-x"},
        {"plus", "plus"},
        {"minus", "minus"},
        {"minus.circle", "circle-minus"},
        {"trash", "trash-2"},
        {"magnifyingglass", "search"},
        {"plus.magnifyingglass", "zoom-in"},
        {"minus.magnifyingglass", "zoom-out"},
        {"pencil", "pencil"},
        {"calendar", "calendar"},
        {"lock.fill", "lock"},
        {"lock.open", "lock-open"},
        {"lock.shield", "shield-check"},
        {"network.slash", "wifi-off"},
        {"wifi", "wifi"},
        {"location.slash", "map-pin-off"},
        {"person.2", "users"},
        {"flag.checkered", "flag"},
        {"list.bullet.rectangle", "list"},
        {"trophy", "trophy"},
        {"function", "square-function"},
        {"square.and.arrow.up.on.square", "upload"},
        {"square.and.arrow.down.on.square", "import"},
        {"arrow.triangle.2.circlepath", "refresh-cw"},
        {"arrow.clockwise", "rotate-cw"},
        {"arrow.counterclockwise", "rotate-ccw"},
        {"clock.arrow.circlepath", "history"},
        {"checkmark.square.fill", "square-check"},
        {"minus.square.fill", "square-minus"},
        {"square", "square"},
        {"ellipsis.circle", "circle-ellipsis"},
        {"map", "map"},
        {"text.bubble", "message-square-text"},
        {"slider.horizontal.3", "sliders-horizontal"},
        {"play.fill", "play"},
        {"pause.fill", "pause"},
        {"backward.frame.fill", "step-back"},
        {"forward.frame.fill", "step-forward"},
        {"speaker.wave.2", "volume-2"},
        {"speaker.slash", "volume-x"},
        {"video.badge.plus", "video"},
        {"questionmark.video", "video-off"},
        {"speedometer", "gauge"},
        {"arrow.up.left.and.arrow.down.right", "maximize-2"},
        {"arrow.left.and.right", "move-horizontal"},
        {"line.3.horizontal", "menu"},
        {"plus.rectangle.on.rectangle", "copy-plus"},
        {"largecircle.fill.circle", "circle-dot"},
        {"delta", "triangle"},
        {"arrow.up", "arrow-up"},
        {"arrow.down", "arrow-down"},
        {"arrow.left", "arrow-left"},
        {"arrow.right", "arrow-right"},
        {"envelope", "mail"},
        {"rectangle.portrait.and.arrow.right", "log-out"},
    };
    return names;
}

// Parses each SVG once and keeps the renderer for the life of the program. The cache owns it, so
// callers must not delete the pointer; it stays good when the hash grows, since only the shared
// pointers move.
QSvgRenderer* renderer(const QString& file) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(file);
    if (it == cache.end()) {
        auto r = std::make_shared<QSvgRenderer>(pathOf(file));
        // A file that fails to load is remembered as null, so it is not read again at each paint;
        // callers have to test for null.
        it = cache.insert(file, r->isValid() ? r : nullptr);
    }
    return it->get();
}

// Holds a name and perhaps a colour, never a finished picture. The colour is worked out at each
// paint or pixmap request, which is how a QIcon made before a palette change is drawn in the new
// colours afterwards.
class TintedEngine : public QIconEngine {
public:
    TintedEngine(QString name, std::optional<QColor> color)
        : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        Icons::paint(*painter, QRectF(rect), m_name, colorFor(mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return Icons::pixmap(m_name, std::min(size.width(), size.height()), colorFor(mode));
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // The size arrives in device pixels while Icons::pixmap takes independent ones and
        // multiplies by the scale itself, hence the division: 32 at scale 2 asks for 16 px and
        // yields a 32 pixel image. The quotient is cut to an int, so 25 at 1.5 becomes 16. The
        // lower bound of 1.0 keeps a zero scale from dividing.
        return Icons::pixmap(m_name, std::min(size.width(), size.height()) / std::max(scale, 1.0),
                             colorFor(mode), scale);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // The pictures are square, so a 24 by 16 request is answered with 16 by 16.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    // QIcon calls this when a shared icon has to be detached, and the new engine then belongs to
    // that copy.
    QIconEngine* clone() const override { return new TintedEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("velmora-tinted"); }
    // An unknown name makes the whole QIcon report itself null, so callers can test the icon
    // rather than the name.
    bool isNull() override { return fileFor(m_name).isEmpty(); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        const QPalette palette = QApplication::palette();
        // The order decides the result: disabled comes before the icon's own colour, so an icon
        // with a fixed colour still greys out, while that fixed colour comes before the selected
        // one and is kept on a highlighted row.
        if (mode == QIcon::Disabled) return palette.color(QPalette::Disabled, QPalette::ButtonText);
        if (m_color) return *m_color;
        if (mode == QIcon::Selected) return palette.color(QPalette::HighlightedText);
        return palette.color(QPalette::ButtonText);
    }

    QString m_name;
    std::optional<QColor> m_color;
};

}  // namespace

QString fileFor(const QString& name) {
    const auto& names = table();
    // The table is asked first, so a symbol name wins over a set file of the same name. A table
    // hit is returned without looking for its file; if that cannot be loaded, pixmap() gives a
    // null picture.
    if (const auto it = names.find(name); it != names.end()) return it->second;
    // Refusing "/" keeps the name a plain file of the set's folder, so it cannot lead into a
    // subfolder or out of it.
    if (!name.isEmpty() && !name.contains(u'/') && QFile::exists(pathOf(name))) {
        return name;
    }
    return {};
}

QStringList symbols() {
    QStringList out;
    for (const auto& [symbol, file] : table()) out.append(symbol);
    return out;
}

bool has(const QString& name) { return !fileFor(name).isEmpty(); }

QPixmap pixmap(const QString& name, int px, const QColor& color, qreal devicePixelRatio) {
    const QString file = fileFor(name);
    if (file.isEmpty() || px <= 0) return {};
    // A ratio of zero or less would give an empty image, so it counts as 1.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The key holds the file, not the name asked for, so "exclamationmark.triangle" and
    // "exclamationmark.triangle.fill" share one picture. Everything that changes the pixels has to
    // be in it, the colour's alpha included, or a wrong picture would be served.
    const QString key = QStringLiteral("velmora-icon|%1|%2|%3|%4")
                            .arg(file)
                            .arg(px)
                            .arg(color.rgba(), 8, 16)
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QSvgRenderer* svg = renderer(file);
    if (!svg) return {};
    // The image is made in device pixels, rounded to whole ones: 16 px at 1.5 gives 24, and 15 px
    // at 1.25 gives 18.75, so 19.
    const int side = qRound(px * dpr);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is turned into a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, side, side));
        // Has to be set after the SVG is drawn, as it uses the alpha already in the image. The
        // alphas multiply: a half-opaque colour on a half-covered edge pixel leaves a quarter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(image);
    // Makes the 24 pixel picture of the example count as 16 px wide in layouts. It is set before
    // the insert so that cached copies carry it too.
    out.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, out);
    return out;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A fractional side is rounded up, so the picture is shrunk into its place rather than
    // stretched: a side of 15.5 draws the 16 px picture.
    const QPixmap pm = pixmap(name, qCeil(side), color, dpr);
    if (pm.isNull()) return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The source rectangle is in the pixmap's own device pixels, so the whole picture is named
    // explicitly and scaled to the target whatever the ratio.
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

// The QIcon takes ownership of the engine.
QIcon icon(const QString& name) { return QIcon(new TintedEngine(name, std::nullopt)); }

QIcon icon(const QString& name, const QColor& color) {
    return QIcon(new TintedEngine(name, color));
}

}  // namespace zavora::Icons
