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

QHash<QString, double> ColumnWidths::fit(const QList<TableColumn>& columns, double available,
                                         double leading,
                                         const QHash<QString, double>& titleNeeds) const {
    QList<TableColumn> shown = columns;
    const double room = std::floor(available - leading);
    for (;;) {
        double least = 0;
        for (const TableColumn& c : shown) {
            least += std::min(std::round(stored.value(c.id, c.width)),
                              std::round(c.squeezedWidth()));
        }
        if (least <= room) break;
        qsizetype give = -1;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i].dropRank > 0 && (give < 0 || shown[i].dropRank >= shown[give].dropRank))
                give = i;
        }
        if (give < 0) break;
        shown.removeAt(give);
    }
    QHash<QString, double> out = squeezed(shown, available, leading);
    if (!titleNeeds.isEmpty()) widenCutTitles(shown, titleNeeds, out);
    return out;
}

void ColumnWidths::widenCutTitles(const QList<TableColumn>& columns,
                                  const QHash<QString, double>& titleNeeds,
                                  QHash<QString, double>& widths) const {
    // What each column may give: its room above its squeezed width and above its own title.
    const auto floorOf = [&](const TableColumn& c) {
        const double w = widths.value(c.id);
        const double title = std::min(w, std::ceil(titleNeeds.value(c.id, 0)));
        return std::max(std::round(c.squeezedWidth()), title);
    };
    for (const TableColumn& cut : columns) {
        double want = std::ceil(titleNeeds.value(cut.id, 0));
        // A width the user chose is theirs: the title gets no more than that.
        if (stored.contains(cut.id)) want = std::min(want, std::round(stored.value(cut.id)));
        while (widths.value(cut.id) < want) {
            // The flexible columns' spare room first, then the column with the most to give.
            const TableColumn* donor = nullptr;
            double donorRoom = 0;
            for (const TableColumn& c : columns) {
                if (c.id == cut.id) continue;
                const double room = widths.value(c.id) - floorOf(c);
                if (room < 1) continue;
                const bool better = !donor || (c.flexible && !donor->flexible) ||
                                    (c.flexible == donor->flexible && room > donorRoom);
                if (better) {
                    donor = &c;
                    donorRoom = room;
                }
            }
            if (!donor) break;
            const double moved = std::min(want - widths.value(cut.id), donorRoom);
            widths[donor->id] -= moved;
            widths[cut.id] += moved;
        }
    }
}

QHash<QString, double> ColumnWidths::squeezed(const QList<TableColumn>& columns, double available,
                                              double leading) const {
    QHash<QString, double> out = layout(columns, available, leading);
    // Whole pixels first: a stored width may carry a fraction.
    QList<double> widths, floors;
    double sum = 0;
    for (const TableColumn& c : columns) {
        const double w = std::round(out.value(c.id));
        widths.append(w);
        floors.append(std::min(w, std::round(c.squeezedWidth())));
        sum += w;
    }
    const double room = std::floor(available - leading);
    double excess = sum - room;
    if (!(excess > 0)) {
        for (qsizetype i = 0; i < columns.size(); ++i) out[columns[i].id] = widths[i];
        return out;
    }
    double slack = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) slack += widths[i] - floors[i];
    if (slack <= excess) {
        // Not even the squeezed widths fit: every column at its squeezed width, and a scroll bar.
        for (qsizetype i = 0; i < columns.size(); ++i) out[columns[i].id] = floors[i];
        return out;
    }
    // Each column gives up its share of the excess, rounded down; the pixels left over are taken
    // one each from the columns whose shares lost the largest fractions, so the sum is exactly
    // the room.
    double taken = 0;
    QList<double> give(columns.size());
    QList<double> fraction(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const double share = excess * (widths[i] - floors[i]) / slack;
        give[i] = std::floor(share);
        fraction[i] = share - give[i];
        taken += give[i];
    }
    while (taken < excess) {
        qsizetype best = -1;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (widths[i] - give[i] - floors[i] < 1) continue;
            if (best < 0 || fraction[i] > fraction[best]) best = i;
        }
        if (best < 0) break;
        give[best] += 1;
        fraction[best] = -1;
        taken += 1;
    }
    for (qsizetype i = 0; i < columns.size(); ++i) out[columns[i].id] = widths[i] - give[i];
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
