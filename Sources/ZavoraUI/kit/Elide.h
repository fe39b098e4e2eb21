// Cutting a text to its room where it says something. A column of track names often reads
// "Kartódromo Granja Viana", "Kartódromo de Interlagos", "Kartódromo Aldeia": cut at the end they
// all become "Kartódromo…", and the part that tells them apart is what is lost. So the part a
// text shares with its neighbours (its shared prefix, up to a word or a separator) is shortened
// first ("Kart… Granja Viana", then "… Granja Viana"), and only then the rest, at its end. A text
// that shares nothing with the others is cut in the middle, which keeps both its start and its
// end ("a_0001_…_longo.xrz").
//
//     const QHash<QString, int> shared = Elide::sharedPrefixes(trackNames);  // once per content
//     painter.drawText(r, Elide::distinct(name, shared.value(name), metrics, r.width()));
//
// Pure functions of their arguments; a delegate computes the shared prefixes when its content
// changes, never while painting.
#pragma once

#include <QFontMetrics>
#include <QHash>
#include <QString>
#include <QStringList>

namespace zavora::Elide {

// For each distinct text, the length of the longest prefix it shares with another text of the
// list, cut back to just after the last space, "_", "-", "/", "." or "·" inside it (a shared
// "Kartódromo G" of "Kartódromo Granja" and "Kartódromo Gol" counts as "Kartódromo "). Texts
// that share nothing, or only part of a word, have 0. Case and accents count.
QHash<QString, int> sharedPrefixes(const QStringList& texts);

// `text` cut to `width` pixels in `metrics`, keeping what differs: the text itself when it fits;
// else the first `shared` characters shortened behind "…" (down to "…" alone) before the rest;
// else the rest cut at its end behind a leading "…". With `shared` 0 the text is cut in the
// middle. Empty when the width has no room even for "…".
QString distinct(const QString& text, int shared, const QFontMetrics& metrics, int width);

}  // namespace zavora::Elide
