// The axis labels under the charts: tick values of the visible stretch (six intervals or so)
// lined up with the charts' grid, and the axis title, "Tempo [s]" or "Distância [m]". Labels that
// would overlap their neighbour or run past the card's edge are left out.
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
};

}  // namespace zavora
