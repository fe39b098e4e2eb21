// The analysis sidebar's chosen-channel list: the channels of the open sessions that are switched
// on for the sidebar (the shown-channel setting, see ShownChannels.h) plus every channel already
// on the chart the sidebar drives, grouped by the user's categories. A row's check box says
// whether the channel is on that chart; a click on the box, the name or the free space puts it on
// the chart or takes it off. A catalog channel gets an information button whose popup explains
// it. At the right end each row shows the unit or, when laps are shown and the sidebar is wide
// enough, the channel's value at the chart cursor for every shown lap, under a row of lap times.
//
// The list follows the model and the layout itself: the chosen channels are those of
// `AnalysisLayout::chartForSidebar()` (none without a chart card), the sidebar width comes from
// "larguraSidebar", the axis from "analiseEixo". The decisions (which channels, whether values
// fit, each cell's text) are the free functions of `ChosenChannels`, with table tests.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "analysis/model/AnalysisRecords.h"

namespace zavora {

class AnalysisState;
class GroupedChannels;
class Settings;

namespace ChosenChannels {

inline constexpr const char* widthKey = "larguraSidebar";
inline constexpr double defaultWidth = 290;
inline constexpr const char* axisKey = "analiseEixo";
inline constexpr int cellWidth = 46;

// The channels the list holds: of `channels` (the open sessions' minus hidden), those switched on
// or on the chart.
QList<AnalysisChannel> held(const QList<AnalysisChannel>& channels, const QStringList& chosen,
                            const QString& changedRaw);
// Whether the value columns fit: laps shown and 90 px left beside them.
bool showsValues(int laps, double sidebarWidth);

struct Cell {
    QString text;
    std::optional<QColor> color;  // none: the secondary colour
    bool operator==(const Cell&) const = default;
};
// One value cell: "—" without cursor or value, else the formatted value in the lap's colour.
Cell cell(const std::vector<std::optional<double>>& values, std::optional<qsizetype> index,
          const AnalysisChannel& channel, const QColor& lapColor);
// The lap's colour from its colour text; the accent when the text does not parse.
QColor lapColor(const QString& hex);

}  // namespace ChosenChannels

class ChannelList : public QWidget {
    Q_OBJECT
public:
    ChannelList(AnalysisState& state, Settings& settings, QWidget* parent = nullptr);

    GroupedChannels* grouped() const { return m_grouped; }
    // The chart's channels the list follows.
    const QStringList& chosen() const { return m_chosen; }
    bool showingValues() const { return m_values; }
    // Puts the channel on the sidebar's chart or takes it off.
    void toggle(const QString& id);
    // Opens the information popup of a row (none when the catalog does not know the channel).
    void showInfo(const QString& id);

private:
    void refresh();
    void refreshValues();

    AnalysisState& m_state;
    Settings& m_settings;
    GroupedChannels* m_grouped;
    QWidget* m_laps;
    QStringList m_chosen;
    bool m_values = false;
};

}  // namespace zavora
