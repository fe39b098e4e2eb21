// The sync ring: a 20 px ring of three arcs with gaps at 12, 4 and 8 o'clock, grey, with one
// arc in orange stepping clockwise every 0.4 s while syncing; a slash over it while offline, an
// orange dot while changes wait, a red dot on an error (the dots outlined in the rail's colour, so
// they stand apart from the ring; the widget is 24 px square so the dots are never cut). The
// animation is a QTimer that runs only in the syncing badge: a ring that is not syncing costs no
// redraws.
#pragma once

#include <QWidget>

#include "cloud/CloudSyncTypes.h"

class QTimer;

namespace zavora {

class SyncRing : public QWidget {
    Q_OBJECT
public:
    explicit SyncRing(QWidget* parent = nullptr);

    void setBadge(CloudSyncBadge badge);
    CloudSyncBadge badge() const { return m_badge; }
    // The lit arc, -1 when none.
    int phase() const;
    bool animating() const;

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void runTimer();

    CloudSyncBadge m_badge = CloudSyncBadge::hidden;
    qint64 m_steps = 0;
    QTimer* m_timer;
};

}  // namespace zavora
