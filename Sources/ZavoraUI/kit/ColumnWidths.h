// The widths the user gave a table's columns, and how they become the widths drawn.
//
// The widths text (one per table, in the settings under the table's key) is empty or a JSON
// object of column id to whole width, with sorted keys and no whitespace: {"date":104,"file":96}.
// A text that is not such an object counts as empty; widths read from it are kept within
// [1, 640] (a hand-edited 0, negative or huge width would hide or swallow the column).
//
// `layout` gives each column its stored width or its default, then hands the spare room of the
// table to the first flexible column only; nothing ever shrinks. `fit` is what a table draws: the
// same layout, and when the columns are wider than the visible width, every column gives up room
// in proportion to what it has above its squeezed width (`TableColumn::squeezedWidth`) until they
// fit. When even the squeezed widths are too wide, the columns with a `dropRank` give way, the
// highest rank first (the later column among equals), until the rest fit at their squeezed widths;
// a column left out has no width in the answer, and the table hides it. Only when every column
// left is at its squeezed width and none may give way does the table need a horizontal scroll
// bar. Given the width each title needs to be read whole, `fit` then widens a column whose title
// would be cut ("Horá…") with room from the columns above their squeezed width and above their
// own title's need, the flexible columns' spare room first; a width the user stored is not
// widened past what they chose. `fit` answers
// whole pixels that add up to the visible width exactly, so no one-pixel scroll bar appears.
// `resized` is the rule for a width the user drags to: the spare room the layout added is taken off
// again (so a flexible column's stored width does not grow with the window), then the width is kept
// within [minWidth, 640] and rounded, halves away from zero.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "ZavoraUI/kit/TableColumn.h"

namespace zavora {

struct ColumnWidths {
    static constexpr double lowest = 1;
    static constexpr double highest = 640;

    QMap<QString, double> stored;  // ordered by id, as the text is written

    static ColumnWidths decode(const QString& text);
    // The widths text of `stored`: sorted keys, no whitespace; the empty text when it is empty.
    QString encode() const;

    // The width to draw for each of `columns` (the columns the table shows), keyed by id.
    // `available` is the width of the table's area, `leading` what it draws before its first
    // column (a selection column, for instance).
    QHash<QString, double> layout(const QList<TableColumn>& columns, double available,
                                  double leading) const;

    // The widths a table draws (see above), whole pixels, keyed by id; a column that gave way
    // is absent. `titleNeeds`: the width each column's title needs to be drawn whole, by id (a
    // column without one is never widened for its title).
    QHash<QString, double> fit(const QList<TableColumn>& columns, double available,
                               double leading,
                               const QHash<QString, double>& titleNeeds = {}) const;

    // Stores the width the user dragged `column` to, given the widths last drawn; returns it.
    double resized(const TableColumn& column, double proposed, const QHash<QString, double>& drawn);

    bool operator==(const ColumnWidths&) const = default;

private:
    // `fit` once the columns that gave way are left out.
    QHash<QString, double> squeezed(const QList<TableColumn>& columns, double available,
                                    double leading) const;
    // Moves whole pixels to the columns whose titles `widths` would cut (see above).
    void widenCutTitles(const QList<TableColumn>& columns, const QHash<QString, double>& titleNeeds,
                        QHash<QString, double>& widths) const;
};

}  // namespace zavora
