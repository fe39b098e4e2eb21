// The charts card of the analysis board: a header row (the board's grip and title, the
// reference lap's time and distance at the cursor, the board's controls), the corner ruler, one
// chart per channel of the card stacked on the shared axis, and the axis labels. The card reads
// its own card from the layout (`layout().card(cardId)`) and follows it: channels added, removed
// or moved show at once. It shows the channels the open sessions offer, and comparison channels
// ("delta"…) only while two or more laps are selected; a chart dragged onto another by its left
// strip moves in front of it in the card (`layout().moveChannel`). With no channel to show it
// says so between the ruler and the axis. The axis follows the "analiseEixo" setting.
//
// Charts share the list's height, never below 96 px each; beyond that the list scrolls.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "ZavoraUI/analysis/board/CardContext.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace zavora {

class ChartPane;
class CornerRuler;
class XAxis;

class ChartsCard : public QWidget {
    Q_OBJECT
public:
    explicit ChartsCard(const CardContext& ctx);

    const QStringList& ids() const { return m_ids; }
    QList<ChartPane*> panes() const { return m_panes; }
    ChartPane* pane(const QString& id) const;
    CornerRuler* ruler() const { return m_ruler; }
    XAxis* axis() const { return m_axis; }
    QLabel* readout() const { return m_readout; }
    QScrollArea* list() const { return m_scroll; }
    bool showsHint() const;
    bool byTime() const { return m_byTime; }

public slots:
    // Re-reads the card's channels and the open sessions' channels.
    void refresh();
    // Moves chart `dragged` in front of chart `target` on this card.
    void move(const QString& dragged, const QString& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void axisChanged();
    void updateReadout();
    void fitReadout();
    void layOutPanes();

    AnalysisState& m_state;
    Settings& m_settings;
    QUuid m_cardId;
    bool m_byTime = false;
    QStringList m_ids;
    QList<ChartPane*> m_panes;
    bool m_refreshed = false;
    // The reference lap's axis positions for the read-out.
    std::optional<std::vector<double>> m_readoutAxis;
    QString m_readoutText;  // the whole read-out, shown as far as it fits

    QLabel* m_readout;
    CornerRuler* m_ruler;
    QStackedWidget* m_body;
    QLabel* m_hint;
    QScrollArea* m_scroll;
    QWidget* m_list;
    XAxis* m_axis;
    QHBoxLayout* m_rulerRow;
    QHBoxLayout* m_axisRow;
};

// The card builder's entry for chart cards.
QWidget* makeChartsCard(const CardContext& ctx);

}  // namespace zavora
