// The screen shown while nobody is signed in: on the left the brand panel (a dark surface with a
// slowly circling lap, the mark, the name and the tagline), on the right the sign-in card centred
// in a scrollable column on the near-white (or near-black) detail colour. The panel stays dark in
// both appearances. The lap's lit segment, 12 % of the lap long, goes round once every 6 s,
// redrawn at most 30 times a second while the screen shows, and stands still where the theme has
// animation off (the picture renderer).
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "ZavoraUI/entry/EntryCard.h"

namespace zavora {

class EntryLapTrace : public QWidget {
    Q_OBJECT
public:
    explicit EntryLapTrace(QWidget* parent = nullptr);

    // The lap's outline stretched over `rect`, starting on the bottom straight and running right.
    static QPainterPath track(const QRectF& rect);
    // The phase (0 to 1) at a time in seconds: one lap every 6 s.
    static double phase(double seconds);
    // The lit part of the lap for a phase, as fractions of its length: one piece, or two when it
    // wraps over the start (the second then starts at 0).
    static std::pair<std::pair<double, double>, std::pair<double, double>> lit(double phase);

    void setPhase(double phase);
    double currentPhase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_phase = 0;
    QTimer m_timer;
};

class BrandPanel : public QWidget {
    Q_OBJECT
public:
    inline static const QString tagline =
        QStringLiteral("Sua telemetria, no computador, com ou sem sinal");
    explicit BrandPanel(QWidget* parent = nullptr);
    EntryLapTrace* lap() const { return m_lap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    EntryLapTrace* m_lap;
};

class EntryScreen : public QWidget {
    Q_OBJECT
public:
    EntryScreen(CloudLogin& login, OnlineWatch& net, EntryCard::Options options,
                QWidget* parent = nullptr);

    EntryCard* card() const { return m_card; }
    BrandPanel* brand() const { return m_brand; }

signals:
    void signedIn();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandPanel* m_brand;
    EntryCard* m_card;
};

}  // namespace zavora
