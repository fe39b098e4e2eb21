// How readable a text is on a fill, measured as the WCAG contrast ratio of their relative
// luminances, and the text colour to choose so it is: 4.5:1 for text under 14 px, 3:1 from 14 px
// on. White on the brand orange measures 3.0:1, enough for a 14 px button title but not for a 12
// px pill, and white on the dark appearance's amber or green measures about 2:1; where white
// cannot reach the ratio the dark text colour takes its place (`textOn`). A coloured text on a
// tint of itself is deepened (or, on a dark backdrop, lightened) until it reaches it (`readable`).
//
//     painter.setPen(Contrast::textOn(fill, Fonts::label));
//
// Colours are taken as opaque sRGB; a translucent colour is first laid `over` what is under it.
#pragma once

#include <QColor>

namespace zavora::Contrast {

// The dark text colour chosen where white cannot be read.
QColor darkText();

// The relative luminance of an opaque sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor& color);
// The contrast ratio of two opaque colours, 1 to 21, whichever is lighter.
double ratio(const QColor& a, const QColor& b);
// The ratio a text of `pixelSize` needs: 4.5 under 14 px, else 3.
double needed(int pixelSize);
// `top` (maybe translucent) laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);

// White, or the dark text colour when white does not reach the ratio a text of `pixelSize` needs
// on `fill` (the better of the two should neither reach it).
QColor textOn(const QColor& fill, int pixelSize);
// `text` itself when it reaches the ratio on `backdrop`, else `text` mixed towards black (on a
// light backdrop) or white (on a dark one) in small steps until it does.
QColor readable(const QColor& text, const QColor& backdrop, int pixelSize);

}  // namespace zavora::Contrast
