// The colours of the screens, one value per appearance. `Palette{dark}` answers every tone the
// screens draw with (side columns, detail, cards, section headers, rules, the accent, the status
// colours and the secondary text), so no widget spells a colour of its own; the light and dark
// values are the design's table, kept in one place in Palette.cpp.
//
// A widget learns its appearance from its own palette (`Palette::of(widget)`): the window colour
// of a dark QPalette is dark. That way a subtree that forces the dark look (the entry screen's
// brand panel) gets dark kit components by setting `Theme::qpalette(true)` on its root, without
// any flag passed down. Device states have their colour here too (`color(DeviceState)`).
#pragma once

#include <QColor>

#include "devices/DeviceState.h"

class QWidget;

namespace zavora {

struct Palette {
    bool dark = false;

    // The brand orange (accents, progress, the lit sector of the mark) and its deeper shade.
    static QColor orange() { return QColor(0xF2, 0x6B, 0x1D); }
    static QColor orangeDeep() { return QColor(0x9E, 0x40, 0x0A); }

    // The appearance a widget is drawn in, read from its palette's window colour.
    static Palette of(const QWidget* widget);
    // The application-wide appearance (the one Theme applied last).
    static Palette current();

    QColor color(DeviceState state) const;

    QColor side() const;           // icon rail and sidebars
    QColor detail() const;         // detail column, fields, notes
    QColor card() const;           // cards, tables, boxes
    QColor sectionHeader() const;  // section headers of tables and lists
    QColor rule() const;           // separator lines and outlines (black 10 % / white 10 %)
    QColor marked() const;         // a marked row: the accent at 20 % / 25 %
    QColor green() const;          // connected, done, a password rule met
    QColor doneGreen() const;      // a finished download
    QColor red() const;
    QColor amber() const;
    QColor grey() const;  // offline, switches' off track
    QColor primaryText() const;
    QColor secondaryText() const;  // black 50 % / white 55 %
    QColor headerFill() const;     // table header: the primary text at 5 %
    // The colour a text link takes: the accent, deepened on light backgrounds so small type
    // stays readable.
    QColor link() const;

    bool operator==(const Palette&) const = default;
};

}  // namespace zavora
