// The sync summary and the indicator that opens it. `SyncIndicator` is the 40 × 40 px button at
// the foot of the icon rail: the ring of the driver's badge, its tooltip ("Em dia · 14:05") and
// the accessible name "Sincronização: …"; nothing at all while the badge is hidden (cloud off or
// signed out). A click opens `SyncSummary` in a popover beside it (Escape or a click elsewhere
// closes it, a second click on the ring too).
//
// The summary states the badge in words, the state's message (in red on an error), what is
// waiting to go up, the files still coming down, the last sync and, while offline or after an
// error, the next attempt; its button ("Sincronizar agora", "Tentar de novo" after an error,
// Return too) wakes the sync loop, and is disabled with a spinner beside it while a cycle runs.
// It follows every change of the driver while open. A summary without a driver (the pictures)
// shows the facts it is given.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "ZavoraUI/account/SyncRules.h"

class QVBoxLayout;

namespace zavora {

class CloudSync;
class HeaderButton;
class Popover;
class Spinner;
class SyncRing;
class ToneLabel;

class SyncSummary : public QWidget {
    Q_OBJECT
public:
    explicit SyncSummary(CloudSync* cloud, QWidget* parent = nullptr);

    void setFacts(const SyncFacts& facts);
    const SyncFacts& facts() const { return m_facts; }
    QString titleText() const;
    QStringList lineTexts() const;
    QString messageText() const;
    HeaderButton* button() const { return m_button; }
    SyncRing* ring() const { return m_ring; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void wake();

    QPointer<CloudSync> m_cloud;
    SyncFacts m_facts;
    SyncRing* m_ring;
    ToneLabel* m_title;
    ToneLabel* m_message;
    QVBoxLayout* m_lines;
    HeaderButton* m_button;
    Spinner* m_spinner;
};

class SyncIndicator : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncIndicator(CloudSync& cloud, QWidget* parent = nullptr);

    SyncRing* ring() const { return m_ring; }
    bool isOpen() const { return !m_popover.isNull(); }
    // The open summary, if any.
    SyncSummary* summary() const { return m_summary; }
    void toggle();

    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<CloudSync> m_cloud;
    SyncRing* m_ring;
    QPointer<Popover> m_popover;
    QPointer<SyncSummary> m_summary;
};

}  // namespace zavora
