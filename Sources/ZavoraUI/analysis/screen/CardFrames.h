// What the analysis screen adds around the view of a chart card when two chart cards or more
// share the view: the header's title with the orange dot of the chart the sidebar edits, and a
// frame that outlines that chart and makes any single click inside a chart card choose it for the
// sidebar. Both follow the layout model by themselves (the active chart, the view's cards); the
// click is seen alongside the chart's own handling, never instead of it.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace zavora {

class AnalysisLayout;

// "Gráfico" and, on the active chart, the dot "Recebe os canais marcados na barra lateral".
class ChartTitle : public QWidget {
    Q_OBJECT
public:
    static inline const QString dotHelp =
        QStringLiteral("Recebe os canais marcados na barra lateral");

    ChartTitle(AnalysisLayout& layout, const QUuid& card, QWidget* parent = nullptr);
    bool showsDot() const { return m_dot; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    QPointer<AnalysisLayout> m_layout;
    QUuid m_card;
    bool m_dot = false;
};

// Holds a chart card's view: outlines it while it is the active chart and makes a click in it the
// active chart.
class ChartFrame : public QWidget {
    Q_OBJECT
public:
    ChartFrame(AnalysisLayout& layout, const QUuid& card, QWidget* parent = nullptr);
    // The chart card's view, built with this frame as its parent.
    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    bool outlined() const { return m_active; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void watch(QObject* object);

    QPointer<AnalysisLayout> m_layout;
    QUuid m_card;
    QWidget* m_view = nullptr;
    QWidget* m_outline;
    bool m_active = false;
};

// Whether card `card` is the active chart of the layout's current view now.
bool isActiveChart(const AnalysisLayout& layout, const QUuid& card);

}  // namespace zavora
