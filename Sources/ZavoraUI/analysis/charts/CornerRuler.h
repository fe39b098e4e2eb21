// The strip above the charts that lays the active track map's sectors (or corners) along the
// charts' axis, so each block sits over the stretch of the charts it covers (RulerGeometry). The
// block under the cursor is lit in the accent; hovering the ruler moves the cursor as the charts
// do (not while a video plays); a click on a block opens the rename popup anchored to the block
// that was clicked, whichever piece of its sector it is. Blocks have their sector's name as
// tooltip and say "clique para renomear". A cursor move repaints the ruler only when it lights
// other blocks.
//
// From the keyboard the ruler is one stop of the Tab round whose sectors Tab walks in turn (a
// ring round the sector's block), Return or Space opens the rename popup on it, and the arrows go
// to the sector beside it; a screen reader reads each sector as a button of its own
// (PaintedPieces).
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "ZavoraUI/analysis/charts/RulerGeometry.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/kit/PaintedPieces.h"

namespace zavora {

class AnalysisState;
class SectorRenameView;

// The pieces are the ruler's sectors in order (a sector cut in two by the start line is one).
class CornerRuler : public PaintedPieces {
    Q_OBJECT
public:
    static constexpr int rulerHeight = 22;

    CornerRuler(AnalysisState& state, QWidget* parent = nullptr);

    void setByTime(bool byTime);
    bool byTime() const { return m_byTime; }
    // The blocks as drawn now.
    std::vector<RulerGeometry::Block> blocks() const;
    // The open rename popup, if any, and the sector it renames.
    SectorRenameView* renameView() const { return m_rename.data(); }
    std::optional<int> renaming() const { return m_renaming; }
    // Opens the rename popup on a block (a click does this).
    void rename(const RulerGeometry::Block& block);

    int pieceCount() const override { return int(sectorBlocks().size()); }
    QRect pieceRect(int piece) const override;
    QString pieceName(int piece) const override;
    QString pieceHelp(int piece) const override;
    void pressPiece(int piece) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The first block of each sector shown, in order: one control each.
    std::vector<RulerGeometry::Block> sectorBlocks() const;
    AxisRange stretch() const;
    void cursorMoved();

    AnalysisState& m_state;
    bool m_byTime = false;
    std::optional<int> m_renaming;
    QPointer<SectorRenameView> m_rename;
    // The blocks the last paint lit (their positions in `blocks()`); none before it.
    std::optional<std::vector<int>> m_lit;
};

}  // namespace zavora
