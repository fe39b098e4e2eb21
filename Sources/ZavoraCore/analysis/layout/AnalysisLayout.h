// The store behind the layout of the analysis screen: the named views (each a split tree of
// cards), the index of the view on screen, the chart whose channels the sidebar edits and the
// card being dragged. It reads the views from the settings when it is created and, when it
// persists, writes the whole state under "analiseViews" after every change of `views` or
// `current` (no batching: a divider drag writes once per movement).
//
// A store that does not persist (`Storage::memory`) reads the user's views once, to start from
// them, and never writes: the administrator's read-only copy of another account uses one, so that
// looking at someone else's analysis never rewrites the user's own views. Only the window's own
// analysis model persists.
//
// When nothing usable is stored (no value, a value that does not decode, an empty list), the store
// starts from one standard view named "Tempo-Distância" whose chart shows the channels of the old
// "analiseCanais" list (default "gpsSpeed,brakeG,invRadius,delta"); creation writes nothing.
//
// Invariants kept by every operation: `views` is never empty and `current` is a valid index.
// Every change of a card tree goes through `edit`, which normalises. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUuid>
#include <functional>
#include <optional>

#include "analysis/layout/AnalysisViewLayout.h"
#include "analysis/layout/BoardPlacement.h"

namespace zavora {

class Settings;

using AnalysisViews = QList<AnalysisViewLayout>;
using OptionalUuid = std::optional<QUuid>;

class AnalysisLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(zavora::AnalysisViews views READ views WRITE setViews NOTIFY viewsChanged)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(zavora::OptionalUuid activeChart READ activeChart WRITE setActiveChart NOTIFY
                   activeChartChanged)
    Q_PROPERTY(zavora::OptionalUuid dragging READ dragging WRITE setDragging NOTIFY draggingChanged)

public:
    using Side = LayoutSide;
    enum class Storage { persistent, memory };

    static constexpr const char* viewsKey = "analiseViews";
    static constexpr const char* legacyChannelsKey = "analiseCanais";
    static const QString legacyDefault;        // "gpsSpeed,brakeG,invRadius,delta"
    static const QString standardName;         // "Tempo-Distância"
    static const QStringList newViewChannels;  // "gpsSpeed", "delta"

    explicit AnalysisLayout(Settings& settings, Storage storage = Storage::persistent,
                            QObject* parent = nullptr);

    Storage storage() const { return m_storage; }

    const AnalysisViews& views() const { return m_views; }
    // An empty list is refused: the store always holds a view.
    void setViews(const AnalysisViews& views);
    int current() const { return m_current; }
    void setCurrent(int current);
    const OptionalUuid& activeChart() const { return m_activeChart; }
    void setActiveChart(const OptionalUuid& id);
    const OptionalUuid& dragging() const { return m_dragging; }
    void setDragging(const OptionalUuid& id);

    // The view on screen.
    const AnalysisViewLayout& view() const;
    int viewIndex() const;

    void addView();
    void select(int index);
    void rename(int index, const QString& name);
    void removeView(int index);
    std::optional<AnalysisCard> card(const QUuid& id) const;

    // ---- Card operations (AnalysisCards.cpp)
    void addCard(AnalysisCard::Kind kind, std::optional<int> session);
    void addOnboard(std::optional<int> shown, std::optional<int> other);
    void close(const QUuid& id);
    void toggleMinimized(const QUuid& id);
    void setSession(const QUuid& id, int session);
    void setStats(const QUuid& id, const QStringList& stats);
    void move(const QUuid& moved, Side side, const QUuid& target);
    void move(const QUuid& moved, Side edge);
    void drag(const BoardPlacement::Divider& divider, std::vector<double> lengths, double delta);
    void equalize(const BoardPlacement::Divider& divider);
    std::optional<AnalysisCard> chartForSidebar() const;
    void toggleChannel(const QString& channel);
    void moveChannel(const QString& channel, const QString& before, const QUuid& cardID);
    void replaceChannel(const QString& from, const QString& to);
    // The side of a drop target where a point lies (target coordinates, y downwards).
    static Side side(QPointF point, QSizeF size);

    // The stored form of the state ("views", then "current"), compact.
    QByteArray encoded() const;
    // The views of a stored value; none when it does not decode or holds no view.
    static std::optional<std::pair<AnalysisViews, int>> decode(const QByteArray& bytes);

signals:
    void viewsChanged();
    void currentChanged();
    void activeChartChanged();
    void draggingChanged();

private:
    void load();
    void save();
    void edit(const std::function<void(LayoutNode&)>& change);
    void update(const QUuid& id, const std::function<void(AnalysisCard&)>& change);
    // Puts a tree (or its absence) as the root of the view on screen, notifies and writes.
    void store(std::optional<LayoutNode> root);
    static LayoutNode edge(const AnalysisCard& card, Side side, const LayoutNode& tree);

    QPointer<Settings> m_settings;
    Storage m_storage;
    AnalysisViews m_views;
    int m_current = 0;
    OptionalUuid m_activeChart;
    OptionalUuid m_dragging;
};

}  // namespace zavora
