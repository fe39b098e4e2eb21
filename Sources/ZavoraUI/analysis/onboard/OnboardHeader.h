// The title row of an onboard card and its gauge menu. The row: the board's grip, "Onboard", the
// followed lap (in the lap's colour, when there is a video or two sessions are open), then, with
// a video, the gauge and sound buttons, the card menu (the session to follow, adding, syncing,
// showing, replacing and removing the video) and the board's minimise and close controls. On a
// narrow card the buttons keep their size: the lap is cut with "…" first; where the title would
// not be whole the gauge and sound buttons fold into the card menu ("Medidores…" and the sound
// switch), and only then is the title cut.
//
// The gauge menu is a popover beside the gauge button (the board's popover frame) with one check
// box per gauge; the engine speed box is disabled (and says why) for a session without an RPM
// channel. A switch stores the whole list in the board card at once. Escape or a click outside
// closes it.
#pragma once

#include <QCheckBox>
#include <QWidget>

#include "ZavoraUI/kit/Popover.h"
#include "analysis/model/OnboardRecords.h"

class QLabel;
class QMenu;

namespace zavora {

class ElidedLabel;

class IconButton;
class OnboardCard;

class OnboardHeader : public QWidget {
    Q_OBJECT
public:
    OnboardHeader(OnboardCard& card, QWidget* leading, QWidget* trailing);

    void refresh();

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* lapLabel() const { return m_lap; }
    IconButton* gaugeButton() const { return m_gauges; }
    IconButton* soundButton() const { return m_sound; }
    IconButton* menuButton() const { return m_menuButton; }
    // Whether the gauge and sound buttons are folded into the card menu (a narrow card), and
    // what the gauge menu then opens beside.
    bool folded() const { return m_folded; }
    QWidget* gaugeAnchor() const;
    // The card menu as it is now (rebuilt before it shows).
    QMenu* menu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill(QMenu* menu);
    // The title and the lap share what the buttons leave, the title first.
    void fit();

    OnboardCard& m_card;
    ElidedLabel* m_title;
    ElidedLabel* m_lap;
    IconButton* m_gauges;
    IconButton* m_sound;
    IconButton* m_menuButton;
    QMenu* m_menu;
    bool m_folded = false;
};

class OnboardGaugeMenu : public Popover {
    Q_OBJECT
public:
    explicit OnboardGaugeMenu(OnboardCard& card);

    QCheckBox* box(OnboardStat stat) const { return m_boxes[static_cast<int>(stat)]; }
    void refresh();

private:
    OnboardCard& m_card;
    QCheckBox* m_boxes[8] = {};
};

}  // namespace zavora
