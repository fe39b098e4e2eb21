// One column of a table: its stable id (the key in the stored widths and hidden texts), title,
// default and minimum width in pixels, whether it takes the table's spare room (`flexible`) and
// whether the user may hide it (`hideable`). Two columns are equal when all six fields are.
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

    bool operator==(const TableColumn&) const = default;
};

inline size_t qHash(const TableColumn& c, size_t seed = 0) {
    return qHashMulti(seed, c.id, c.title, c.width, c.minWidth, c.flexible, c.hideable);
}

}  // namespace zavora
