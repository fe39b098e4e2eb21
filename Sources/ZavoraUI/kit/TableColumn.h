// One column of a table: its stable id (the key in the stored widths and hidden texts), title,
// default and minimum width in pixels, whether it takes the table's spare room (`flexible`) and
// whether the user may hide it (`hideable`). `minWidth` is the narrowest a drag may store;
// `fitWidth` is the narrowest the table squeezes the column to when the visible width is short
// (0: `minWidth`), so a column of dates or lap times can keep its figures whole while a drag may
// still make it narrower. `dropRank` says which columns give way when even the squeezed widths do
// not fit: the highest rank is left out of the drawing first (0: never left out), so a narrow
// table shows its main columns readable rather than every column as "…". Two columns are equal
// when all their fields are.
#pragma once

#include <QHashFunctions>
#include <QString>

namespace zavora {

struct TableColumn {
    QString id;
    QString title;
    double width = 100;
    double minWidth = 44;
    bool flexible = false;
    bool hideable = true;
    double fitWidth = 0;
    int dropRank = 0;

    // The narrowest width a squeezed layout gives the column.
    double squeezedWidth() const { return fitWidth > 0 ? fitWidth : minWidth; }

    bool operator==(const TableColumn&) const = default;
};

inline size_t qHash(const TableColumn& c, size_t seed = 0) {
    return qHashMulti(seed, c.id, c.title, c.width, c.minWidth, c.flexible, c.hideable, c.fitWidth,
                      c.dropRank);
}

}  // namespace zavora
