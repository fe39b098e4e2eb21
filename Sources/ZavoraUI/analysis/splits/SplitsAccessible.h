// What a screen reader hears of the splits table, whose rows are painted rather than made of
// widgets: the table is a Table whose children are its items, in reading order: the sector
// headers (a press focuses the sector on the map), then per row either one line of text (session
// titles, the theoretical, rolling and deviation rows) or, for a lap, two check boxes ("Contar a
// volta 5", "Volta 5 nos gráficos", toggled like a click) and its cells ("Volta 5, C2: 7:431";
// a sector cell's press shows the lap and zooms to the sector). Items carry the tooltips'
// texts as descriptions and their place on screen.
//
// Items are made when asked for and belong to one build of the table: a rebuilt table (another
// model state or mode) gets new ones. Limits: no keyboard navigation of the items of its own;
// assistive tools reach them through the accessibility tree.
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace zavora {

// Installs, once per process, the accessibility factory that describes every splits table.
void installSplitsAccessibility();

}  // namespace zavora
