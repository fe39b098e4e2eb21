// Which columns of a table the user has hidden. The hidden-columns text (one per table, in the
// settings under the table's key) holds the ids joined by ","; empty pieces are dropped and
// spaces kept, so ",a,,b," is {a, b}. It is written with the ids sorted.
//
// A column the user cannot hide (`hideable` false: the columns a table needs, such as a
// download's status) is always shown, even when its id is in the text: the menu never writes
// such an id, and honouring a stray one left a table drawing a column's cells with no header.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "ZavoraUI/kit/TableColumn.h"

namespace zavora::HiddenColumns {

QSet<QString> decode(const QString& text);
QString encode(const QSet<QString>& hidden);
// `columns` in their order, less the hideable ones whose id is in `hidden`.
QList<TableColumn> visible(const QList<TableColumn>& columns, const QSet<QString>& hidden);
// The text after the user shows (`shown` true) or hides the column `id`.
QString toggled(const QString& text, const QString& id, bool shown);

}  // namespace zavora::HiddenColumns
