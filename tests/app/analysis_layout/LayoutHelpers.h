// Small builders for the layout tests: cards, leaves and inner nodes with given weights, and a
// settings file of its own per test.
#pragma once

#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

#include "analysis/layout/AnalysisLayout.h"
#include "support/OrderedJson.h"
#include "support/Settings.h"

namespace zavora::test {

inline AnalysisCard chart(QStringList channels = {"gpsSpeed"}) {
    return AnalysisCard::make(AnalysisCard::Kind::chart, std::move(channels));
}
inline AnalysisCard map() { return AnalysisCard::make(AnalysisCard::Kind::map); }
inline AnalysisCard minimized(AnalysisCard c) {
    c.minimized = true;
    return c;
}

inline LayoutNode leaf(const AnalysisCard& c, double weight = 1) {
    return LayoutNode::leaf(c, weight);
}

inline LayoutNode split(bool vertical, std::vector<LayoutNode> children, double weight = 1) {
    LayoutNode n;
    n.vertical = vertical;
    n.children = std::move(children);
    n.weight = weight;
    return n;
}

inline std::vector<QUuid> ids(const QList<AnalysisCard>& cards) {
    std::vector<QUuid> out;
    for (const AnalysisCard& c : cards) out.push_back(c.id);
    return out;
}

inline std::vector<double> weights(const LayoutNode& n) {
    std::vector<double> out;
    for (const LayoutNode& c : n.children) out.push_back(c.weight);
    return out;
}

inline QJsonObject json(const LayoutNode& n) {
    OrderedJson w;
    n.write(w);
    return QJsonDocument::fromJson(w.bytes()).object();
}

// A settings file in a folder of its own.
struct TempSettings {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    Settings& operator*() { return *settings; }
    Settings* operator->() { return settings.get(); }
};

}  // namespace zavora::test
