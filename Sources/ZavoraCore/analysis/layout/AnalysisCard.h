// One card of the analysis board (a chart, a track map, an onboard video or a split table) and
// the side on which a card goes when it is put beside another. A card is a value: copies are
// independent and compare field by field. Its JSON form is the one the stored views use; a card
// object that cannot be read (an unknown kind, a missing required key, a wrong type) reads as no
// card rather than as an error, so one damaged card never costs the user a whole view.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace zavora {

class OrderedJson;

// Where a card goes beside a target card or at the board's edge. `center` means "exchange places"
// for a drop on a card and is treated as `right` when inserting.
enum class LayoutSide { above, below, left, right, center };

struct AnalysisCard {
    enum class Kind { chart, map, video, splits };

    QUuid id;
    Kind kind = Kind::chart;
    QStringList channels;
    bool minimized = false;
    std::optional<int> session;
    std::optional<QStringList> stats;

    // A fresh card: a new random id, not minimised, no session, no statistics.
    static AnalysisCard make(Kind kind, QStringList channels = {});

    bool operator==(const AnalysisCard&) const = default;

    void write(OrderedJson& w) const;
    // None when the object is not a readable card.
    static std::optional<AnalysisCard> fromJson(const QJsonObject& o);
};

// "chart", "map", "video", "splits".
QString kindRaw(AnalysisCard::Kind kind);
std::optional<AnalysisCard::Kind> kindFromRaw(const QString& raw);
// The card's title on the board: "Gráfico", "Mapa da pista", "Onboard", "Parciais".
QString kindTitle(AnalysisCard::Kind kind);

}  // namespace zavora
