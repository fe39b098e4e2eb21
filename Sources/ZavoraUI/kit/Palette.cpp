// The design's colour table. The values are sRGB and opaque unless a percentage is named; the
// status colours match the device-state table (green, amber, grey) so a pill and a device card
// with the same meaning always agree.
#include "ZavoraUI/kit/Palette.h"

#include <QApplication>
#include <QWidget>

#include "ZavoraUI/kit/Theme.h"

namespace zavora {

namespace {
// Turns one flag, dark or light, into every colour the screens use. `Palette::of` reads the flag
// from a widget and `Palette::current` from the theme; the tone methods then choose between two
// constants, mostly through `pick`. A palette is a plain value holding only that flag, so one
// taken earlier does not follow a later change of appearance and should be fetched again when
// painting.
QColor pick(bool dark, QRgb light, QRgb darkValue) {
    return QColor::fromRgba(dark ? darkValue : light);
}
}  // namespace

Palette Palette::of(const QWidget* widget) {
    // Without a widget the application's appearance is the answer.
    if (!widget) return current();
    // The window colour decides by its lightness: #171717 is about 0.09 and counts as dark,
    // #F9F9F9 about 0.98 and counts as light.
    return Palette{widget->palette().color(QPalette::Window).lightnessF() < 0.5};
}

Palette Palette::current() { return Palette{Theme::instance().isDark()}; }

QColor Palette::color(DeviceState state) const {
    switch (DeviceState::Case(state)) {
        case DeviceState::connected:
        case DeviceState::done:
            return green();
        case DeviceState::downloading:
            return orange();
        case DeviceState::offline:
            return grey();
        case DeviceState::searching:
        case DeviceState::connecting:
            return amber();
    }
    // Reached only by a value that matches none of the cases. A new state needs its own case
    // above, or it shows as grey.
    return grey();
}

QColor Palette::side() const { return pick(dark, qRgb(0xED, 0xED, 0xED), qRgb(0x12, 0x12, 0x12)); }
QColor Palette::detail() const {
    return pick(dark, qRgb(0xF9, 0xF9, 0xF9), qRgb(0x17, 0x17, 0x17));
}
QColor Palette::card() const { return pick(dark, qRgb(0xFF, 0xFF, 0xFF), qRgb(0x22, 0x22, 0x22)); }
QColor Palette::sectionHeader() const {
    return pick(dark, qRgb(0xF2, 0xF2, 0xF2), qRgb(0x29, 0x29, 0x29));
}
// An alpha of 26 out of 255 is about 10 %, so the line tints whatever lies beneath it.
QColor Palette::rule() const { return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26); }
QColor Palette::marked() const {
    // `orange()` returns a copy, so changing its alpha leaves the accent itself opaque.
    QColor c = orange();
    c.setAlphaF(dark ? 0.25f : 0.20f);
    return c;
}
QColor Palette::green() const { return pick(dark, qRgb(0x14, 0x8C, 0x3D), qRgb(0x4D, 0xD9, 0x73)); }
QColor Palette::doneGreen() const {
    return pick(dark, qRgb(0x0D, 0x73, 0x2E), qRgb(0x59, 0xEB, 0x80));
}
QColor Palette::red() const { return pick(dark, qRgb(0xD1, 0x26, 0x26), qRgb(0xFF, 0x6B, 0x66)); }
QColor Palette::amber() const { return pick(dark, qRgb(0xCC, 0x57, 0x00), qRgb(0xFF, 0x9E, 0x4D)); }
QColor Palette::grey() const { return pick(dark, qRgb(0x7A, 0x7A, 0x7A), qRgb(0x9E, 0x9E, 0x9E)); }
QColor Palette::primaryText() const {
    return pick(dark, qRgb(0x1C, 0x1C, 0x1C), qRgb(0xEE, 0xEE, 0xEE));
}
QColor Palette::secondaryText() const {
    // 140 of 255 is about 55 % and 128 about 50 %. The colour is translucent, so its contrast
    // depends on the background it is drawn over.
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}
QColor Palette::headerFill() const {
    QColor c = primaryText();
    c.setAlphaF(0.05f);
    return c;
}
QColor Palette::link() const { return dark ? orange() : orangeDeep(); }

}  // namespace zavora
