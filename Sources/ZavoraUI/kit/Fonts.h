// The brand typefaces (IBM Plex Sans and IBM Plex Mono, embedded as Qt resources under
// ":/velmora/fonts") and the type scale in pixel sizes. Every screen takes its fonts from here, so
// sizes are named once: a title is `Fonts::sans(Fonts::title, QFont::DemiBold)`, a lap time is
// `Fonts::mono(Fonts::body)` (Plex Mono has digits of equal width, so columns of figures line up).
//
// Registration happens once per process (`ensureRegistered`, safe against concurrent first use).
// When the fonts cannot be registered the system font stands in at the same sizes.
#pragma once

#include <QFont>
#include <QStringList>

namespace zavora::Fonts {

// Pixel sizes of the type scale.
enum Size : int {
    title = 30,     // page titles, semibold
    heading1 = 22,  // headings
    heading2 = 20,
    heading3 = 18,
    sidebarHeading = 15,  // sidebar headings, semibold
    bodyLarge = 14,       // fields, main buttons
    body = 13,            // ordinary text
    label = 12,           // labels, pills, table headers
    small = 11,           // password rules, footnotes
};

inline const QString sansFamily = QStringLiteral("IBM Plex Sans");
inline const QString monoFamily = QStringLiteral("IBM Plex Mono");
inline const QString resourceFolder = QStringLiteral(":/velmora/fonts");

// Registers, for this process, the TrueType files of the first folder in `folders` that holds
// any (files whose extension is exactly "ttf", in lower case). True when one folder had some.
// Folders that cannot be listed are passed over; registration errors are ignored.
bool registerFirst(const QStringList& folders);
// Registers the embedded fonts once; true when they were.
bool ensureRegistered();
// Whether the brand family (`sansFamily` or `monoFamily`) is there once registered; asked of the
// font database once per family (each question is a fontconfig substitution pass).
bool known(const QString& family);

QFont sans(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace zavora::Fonts
