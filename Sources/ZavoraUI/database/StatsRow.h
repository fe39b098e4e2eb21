// The statistics over the session table: four tiles of equal width, 12 px apart ("Sessões",
// "Melhor volta", "Pilotos", "Pistas"), each a caption (12 px semibold, secondary), a figure
// (Plex Mono 22 px, the accent for a best lap that exists; shrunk down to 70 % before it is cut)
// and a detail line (11 px, secondary; an empty line keeps its height), boxed like the header
// controls. What each tile says is DatabaseRules::statTiles.
#pragma once

#include <QWidget>
#include <array>

#include "ZavoraUI/database/ScreenRules.h"

namespace zavora {

class StatTile : public QWidget {
    Q_OBJECT
public:
    explicit StatTile(QWidget* parent = nullptr);
    void setContent(const DatabaseRules::StatTileText& content);
    const DatabaseRules::StatTileText& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DatabaseRules::StatTileText m_content;
};

class StatsRow : public QWidget {
    Q_OBJECT
public:
    explicit StatsRow(QWidget* parent = nullptr);
    void setStats(const DatabaseStats& stats);
    StatTile* tile(int i) const { return m_tiles[size_t(i)]; }

private:
    std::array<StatTile*, 4> m_tiles{};
};

}  // namespace zavora
