// A charts card over ChartsBench's analysis, as the board builds it: the view's chart card with
// the channels a test asks for, a card view of 1000 × 700 shown offscreen, and helpers for
// synthetic pointer events at axis positions.
#pragma once

#include <QMouseEvent>
#include <QTemporaryDir>

#include "ChartsBench.h"
#include "downloads/DownloadsStore.h"
#include "ZavoraUI/analysis/charts/ChartPane.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/charts/CornerRuler.h"

namespace zavora::test {

struct CardBench : ChartsBench {
    QTemporaryDir storeDir;
    DownloadsStore store{SessionStorage(storeDir.path())};
    QUuid cardId;
    std::unique_ptr<ChartsCard> card;

    explicit CardBench(const QStringList& channels, int laps = 3) : ChartsBench(laps) {
        AnalysisLayout& layout = model->layout();
        cardId = layout.chartForSidebar()->id;
        const QStringList before = layout.chartForSidebar()->channels;
        for (const QString& id : before) layout.toggleChannel(id);
        for (const QString& id : channels) layout.toggleChannel(id);
        card.reset(static_cast<ChartsCard*>(
            makeChartsCard(CardContext{store, *model, *model.settings, cardId})));
        card->resize(1000, 700);
        card->show();
        QCoreApplication::processEvents();
    }

    // The point of a chart at axis value `x` and height `y`.
    static QPoint at(ChartPane* pane, double x, double y = 40) {
        return QPoint(int(std::lround(pane->frame().X(x))), int(y));
    }
    static void move(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    static void press(QWidget* w, QPoint p) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    static void release(QWidget* w, QPoint p) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(p), w->mapToGlobal(QPointF(p)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

}  // namespace zavora::test
