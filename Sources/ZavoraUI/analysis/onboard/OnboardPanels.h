// The bodies and rows of an onboard card besides the picture:
// - `EmptyBody`: the centred message of a card without a playable video (the drop prompt, a file
//   that cannot be opened, a file that is gone) with its one button, which opens the chooser;
// - `OnboardSyncPanel`, under a free-running picture: a slider over the video, play and pause,
//   the video clock, frame stepping, the instruction, and the lap picker with "Começa aqui"
//   (and "Cancelar" while re-synchronising a synchronised video);
// - `OnboardControls`, under a synchronised picture: play and pause of the lap, the lap time of
//   the frame, and the one-frame adjustment of the synchronisation.
// Every button repeats while held. The card decides; these read it in `refresh`.
#pragma once

#include <QWidget>

class QComboBox;
class QBoxLayout;
class QLabel;
class QSlider;

namespace zavora {

class HeaderButton;
class IconButton;
class OnboardCard;

class EmptyBody : public QWidget {
    Q_OBJECT
public:
    explicit EmptyBody(OnboardCard& card);
    void refresh();

    QString symbol() const { return m_symbolName; }
    QLabel* message() const { return m_message; }
    HeaderButton* button() const { return m_button; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    OnboardCard& m_card;
    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_message;
    HeaderButton* m_button;
};

class OnboardSyncPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardSyncPanel(OnboardCard& card);
    void refresh();
    // The parts that follow the player's position.
    void refreshTime();

    QSlider* slider() const { return m_slider; }
    IconButton* playButton() const { return m_play; }
    QLabel* clockLabel() const { return m_clock; }
    IconButton* previousButton() const { return m_previous; }
    IconButton* nextButton() const { return m_next; }
    QLabel* instruction() const { return m_instruction; }
    QWidget* lapRow() const { return m_lapRow; }
    QComboBox* lapPicker() const { return m_laps; }
    HeaderButton* startsHereButton() const { return m_startsHere; }
    HeaderButton* cancelButton() const { return m_cancel; }

    // Lays the rows out for `width`: the clock beside the frame buttons only where both fit, the
    // lap row on one line or folded under the picker.
    void fold(int width);

private:
    OnboardCard& m_card;
    QSlider* m_slider;
    IconButton* m_play;
    QLabel* m_clock;
    IconButton* m_previous;
    IconButton* m_next;
    QLabel* m_instruction;
    QWidget* m_lapRow;
    QBoxLayout* m_lapLine;
    QBoxLayout* m_buttonLine;
    QComboBox* m_laps;
    HeaderButton* m_startsHere;
    HeaderButton* m_cancel;
    bool m_setting = false;
};

class OnboardControls : public QWidget {
    Q_OBJECT
public:
    explicit OnboardControls(OnboardCard& card);
    void refresh();
    void refreshTime();

    IconButton* playButton() const { return m_play; }
    QLabel* lapTime() const { return m_time; }
    IconButton* backButton() const { return m_back; }
    IconButton* forwardButton() const { return m_forward; }
    QLabel* adjustLabel() const { return m_adjust; }
    // The control the keyboard goes on with in the row: play, or while play is off (the cursor's
    // moment is not in the video) the first frame adjustment.
    QWidget* nextControl() const;
    // "Ajuste" is shown only where the whole row fits in `width`.
    void fold(int width);

private:
    OnboardCard& m_card;
    IconButton* m_play;
    QLabel* m_time;
    QLabel* m_adjust;
    IconButton* m_back;
    IconButton* m_forward;
};

}  // namespace zavora
