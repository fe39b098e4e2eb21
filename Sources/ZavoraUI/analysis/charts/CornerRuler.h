// The strip above the charts that lays the active track map's sectors (or corners) along the
// charts' axis, so each block sits over the stretch of the charts it covers (RulerGeometry). The
// block under the cursor is lit in the accent; hovering the ruler moves the cursor as the charts
// do (not while a video plays); a click on a block opens the rename popup anchored to the block
// that was clicked, whichever piece of its sector it is. Blocks have their sector's name as
// tooltip and say "clique para renomear".
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "ZavoraUI/analysis/charts/RulerGeometry.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"

namespace zavora {

class AnalysisState;
class SectorRenameView;

class CornerRuler : public QWidget {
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    AxisRange stretch() const;

    AnalysisState& m_state;
    bool m_byTime = false;
    std::optional<int> m_renaming;
    QPointer<SectorRenameView> m_rename;
};

}  // namespace zavora
