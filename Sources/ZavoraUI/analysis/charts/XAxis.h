// The axis labels under the charts: tick values of the visible stretch (six intervals or so)
// lined up with the charts' grid, and the axis title, "Tempo [s]" or "Distância [m]". Labels that
// would overlap their neighbour or run past the card's edge are left out. During a divider drag
// they stay as laid out before it, as the charts' plots do.
#pragma once

#include <QWidget>

namespace zavora {

class AnalysisState;

class XAxis : public QWidget {
    Q_OBJECT
public:
    static constexpr int axisHeight = 30;

    explicit XAxis(AnalysisState& state, QWidget* parent = nullptr);
    void setByTime(bool byTime);
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnalysisState& m_state;
    bool m_byTime = false;
    int m_laidWidth = 0;  // the width the labels were last laid out for
};

}  // namespace zavora
