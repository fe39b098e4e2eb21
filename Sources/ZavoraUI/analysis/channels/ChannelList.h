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
//
// The cursor moves many times a second, so a move only looks the values up again for the rows on
// show and repaints the rows whose texts changed: the list is not arranged again, no row is made
// and nothing is laid out. The laps' axes (time, or distance along the reference) and the value
// columns a row reads are kept until the sessions, the laps, the reference or the map change; a
// change of the layout that leaves the sidebar's chart as it was (a divider drag, another card)
// leaves the list alone.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "analysis/model/AnalysisRecords.h"
#include "analysis/model/LapKey.h"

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

    // The value texts a shown row reads out at the cursor, one per shown lap (none when the row
    // shows the unit or is not shown).
    QStringList readouts(const QString& id) const;
    // The lap times over the value cells, one per shown lap.
    QStringList lapTitles() const;

private:
    // A shown lap as the value cells read it: its colour, its axis (time or distance along the
    // reference) and the index of the cursor on that axis.
    struct Lap {
        LapKey key;
        QColor colour;
        std::vector<double> axis;
        std::optional<qsizetype> index;
    };

    void refresh();
    // The layout changed: the list follows only when the sidebar's chart channels changed.
    void chartChanged();
    // The laps, their colours or their axes changed: every row's cells again.
    void refreshValues();
    // The cursor moved: the cells of the rows on show.
    void cursorMoved();
    void placeCursor();
    QList<ChosenChannels::Cell> cells(const AnalysisChannel& channel);
    // The value column of a channel over a shown lap, kept while the laps stay the same.
    const std::vector<std::optional<double>>& column(const QString& id, std::size_t lap);

    AnalysisState& m_state;
    Settings& m_settings;
    GroupedChannels* m_grouped;
    QWidget* m_laps;
    QStringList m_chosen;
    bool m_values = false;
    bool m_refreshed = false;
    bool m_byTime = false;
    std::vector<Lap> m_shownLaps;
    QHash<QString, std::vector<std::vector<std::optional<double>>>> m_columns;
};

}  // namespace zavora
