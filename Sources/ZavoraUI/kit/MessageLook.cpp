// Alert styling. QMessageBox names its labels "qt_msgbox_label" and
// "qt_msgbox_informativelabel"; those are styled when present, and the box keeps working with
// the style's defaults when a later Qt renames them.
#include "ZavoraUI/kit/MessageLook.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora::MessageLook {

QString symbol(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Information:
            return QStringLiteral("info.circle");
        case QMessageBox::Warning:
            return QStringLiteral("exclamationmark.triangle.fill");
        case QMessageBox::Critical:
            return QStringLiteral("exclamationmark.circle.fill");
        case QMessageBox::Question:
            return QStringLiteral("info.circle");
        case QMessageBox::NoIcon:
            break;
    }
    return {};
}

QColor color(QMessageBox::Icon icon, const Palette& palette) {
    switch (icon) {
        case QMessageBox::Warning:
            return palette.amber();
        case QMessageBox::Critical:
            return palette.red();
        case QMessageBox::Question:
            return palette.link();
        default:
            return palette.secondaryText();
    }
}

QPixmap pixmap(QMessageBox::Icon icon, const Palette& palette, qreal pixelRatio) {
    const QString name = symbol(icon);
    if (name.isEmpty()) return {};
    const int side = 40;
    QPixmap out(QSize(side, side) * pixelRatio);
    out.setDevicePixelRatio(pixelRatio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    Icons::paint(p, QRectF(2, 2, side - 4, side - 4), name, color(icon, palette));
    return out;
}

void apply(QMessageBox* box) {
    if (!box) return;
    const Palette pal = Palette::of(box->parentWidget() ? box->parentWidget() : box);
    QMessageBox::Icon icon = box->icon();
    if (icon == QMessageBox::NoIcon && box->property("velmoraIcon").isValid())
        icon = QMessageBox::Icon(box->property("velmoraIcon").toInt());
    if (icon != QMessageBox::NoIcon)
        box->setIconPixmap(pixmap(icon, pal, box->devicePixelRatioF()));
    // setIconPixmap turns the icon into NoIcon for the box; keep the meaning for screen readers
    // and for a later apply.
    if (icon != QMessageBox::NoIcon) box->setProperty("velmoraIcon", int(icon));
    box->setTextFormat(Qt::PlainText);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setFont(Fonts::sans(15, QFont::DemiBold));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setFont(Fonts::sans(Fonts::body));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::WindowText);
    }
    // The window title in full: the box is at least as wide as its title needs, and never
    // narrower than the kit's minimum.
    const int titleWidth = QFontMetrics(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold))
                               .horizontalAdvance(box->windowTitle()) +
                           160;
    const int width = std::max(minimumWidth, titleWidth);
    // QMessageBox fixes its size from its layout's minimum when shown: a spacer across its grid
    // asks for the room (once per layout; setting the informative text later makes a new one).
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout());
        grid && !grid->property("velmoraRoom").toBool()) {
        const QMargins m = grid->contentsMargins();
        grid->addItem(new QSpacerItem(width - m.left() - m.right(), 0, QSizePolicy::Fixed,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
        grid->setProperty("velmoraRoom", true);
    }
}

}  // namespace zavora::MessageLook
