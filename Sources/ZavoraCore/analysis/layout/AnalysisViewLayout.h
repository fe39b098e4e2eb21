// One named analysis view: its id, its name and its split tree of cards (absent for a view without
// cards), with its JSON form, the standard view every new view starts from (a chart left of a
// track map, 2.3 to 1), and the reading of the older stored form, in which a view was a list of
// columns of cards with widths and heights in points. Old data becomes a tree while it is read;
// writing knows only the tree. A reading error goes to the caller (the layout store then falls
// back to the standard view).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "analysis/layout/LayoutNode.h"

namespace zavora {

struct AnalysisViewLayout {
    // The widths and heights the old column form assumed for its board.
    static constexpr double oldBoardWidth = 1240;
    static constexpr double oldBoardHeight = 700;
    static constexpr double oldLeastWidth = 300;
    static constexpr double oldLeastHeight = 150;

    QUuid id;
    QString name;
    std::optional<LayoutNode> root;

    bool operator==(const AnalysisViewLayout&) const = default;

    // A chart of `channels` (weight 2.3) left of a map (weight 1), fresh ids everywhere.
    static AnalysisViewLayout standard(const QString& name, const QStringList& channels);

    void write(OrderedJson& w) const;
    // Throws libjson::DecodeError when the view cannot be read.
    static AnalysisViewLayout fromJson(const QJsonObject& o);

private:
    static std::optional<LayoutNode> fromColumns(const QJsonArray& columns);
};

}  // namespace zavora
