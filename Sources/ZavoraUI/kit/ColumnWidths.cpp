// Decoding, layout and the resize rule of column widths. QJsonObject keeps its keys sorted and
// the compact form has no whitespace, so the text written is the canonical one.
#include "ZavoraUI/kit/ColumnWidths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace zavora {

ColumnWidths ColumnWidths::decode(const QString& text) {
    ColumnWidths out;
    if (text.isEmpty()) return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble()) return ColumnWidths{};
        const double width = it.value().toDouble();
        if (std::isnan(width)) continue;
        out.stored.insert(it.key(), std::clamp(width, lowest, highest));
    }
    return out;
}

QString ColumnWidths::encode() const {
    if (stored.isEmpty()) return {};
    QJsonObject object;
    for (auto it = stored.begin(); it != stored.end(); ++it) object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QHash<QString, double> ColumnWidths::layout(const QList<TableColumn>& columns, double available,
                                            double leading) const {
    QHash<QString, double> out;
    double sum = 0;
    for (const TableColumn& c : columns) {
        const double w = stored.value(c.id, c.width);
        out.insert(c.id, w);
        sum += w;
    }
    const auto flexible = std::find_if(columns.begin(), columns.end(),
                                       [](const TableColumn& c) { return c.flexible; });
    if (flexible != columns.end() && available > sum + leading) {
        out[flexible->id] += available - (sum + leading);
    }
    return out;
}

double ColumnWidths::resized(const TableColumn& column, double proposed,
                             const QHash<QString, double>& drawn) {
    const double shown = drawn.value(column.id, column.width);
    const double saved = stored.value(column.id, column.width);
    double value = proposed - (shown - saved);
    if (std::isnan(value)) value = saved;
    value = std::min(std::max(value, column.minWidth), highest);
    value = std::round(value);  // halves away from zero
    stored.insert(column.id, value);
    return value;
}

}  // namespace zavora
