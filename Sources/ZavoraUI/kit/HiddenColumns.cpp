// The hidden-columns text and the visible columns.
#include "ZavoraUI/kit/HiddenColumns.h"

#include <QStringList>
#include <algorithm>

namespace zavora::HiddenColumns {

QSet<QString> decode(const QString& text) {
    QSet<QString> out;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) out.insert(piece);
    return out;
}

QString encode(const QSet<QString>& hidden) {
    QStringList ids(hidden.begin(), hidden.end());
    // A QSet iterates in no fixed order, so without the sort the same hidden set could give a
    // different text each time.
    std::sort(ids.begin(), ids.end());
    return ids.join(u',');
}

QList<TableColumn> visible(const QList<TableColumn>& columns, const QSet<QString>& hidden) {
    QList<TableColumn> out;
    for (const TableColumn& c : columns) {
        if (!c.hideable || !hidden.contains(c.id)) out.append(c);
    }
    return out;
}

// Hiding an id twice, or showing one that is not hidden, leaves the set as it was, yet the text is
// still rewritten in its tidy form: hiding "a" in ",b,,a," gives "a,b".
QString toggled(const QString& text, const QString& id, bool shown) {
    QSet<QString> hidden = decode(text);
    if (shown) {
        hidden.remove(id);
    } else {
        hidden.insert(id);
    }
    return encode(hidden);
}

}  // namespace zavora::HiddenColumns
