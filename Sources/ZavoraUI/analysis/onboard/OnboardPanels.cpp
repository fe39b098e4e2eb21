// The onboard card's message body, sync panel and controls row (see OnboardPanels.h).
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

namespace {

// A small icon button that repeats while held.
IconButton* repeating(const QString& symbol, const QString& help, QWidget* parent) {
    auto* b = new IconButton(symbol, help, parent);
    b->setIconSize(12);
    b->setFixedSize(22, 22);
    // While the button is held, `clicked` is sent again and again, so each repeat runs the
    // connected action once more.
    b->setAutoRepeat(true);
    return b;
}

QLabel* secondary(const QString& text, int px, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Fonts::sans(px));
    // A palette role instead of a fixed colour lets the label follow a change between light and
    // dark by itself.
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A boxed button wide enough for its whole title (its own width leaves no room for the title's
// fractional pixels, which then elide).
void roomy(HeaderButton* b) { b->setFixedWidth(b->sizeHint().width() + 4); }

// Shows what a press will do, not the present state.
QString playSymbol(bool playing) {
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

}  // namespace

// ---- Message body

EmptyBody::EmptyBody(OnboardCard& card) : QWidget(&card), m_card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);  // within the card's own margins
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height and keep the block centred.
    column->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(m_symbol);
    m_message = secondary({}, Fonts::label, this);
    // The message can hold a file path, whose characters must not be read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The label's wish for width is ignored, so a long message wraps within the card instead of
    // widening it.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_message);
    m_button = new HeaderButton(OnboardRules::addVideo, {}, this);
    roomy(m_button);
    connect(m_button, &QToolButton::clicked, &card, [this] { m_card.choose(); });
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// Picks symbol, message and button title from the card's state. Any state other than the two named
// ones invites a video, and an error, when there is one, takes the place of that prompt.
void EmptyBody::refresh() {
    QString symbol, message, button;
    switch (m_card.body()) {
        case OnboardRules::Body::unplayable:
            symbol = QStringLiteral("exclamationmark.triangle");
            message = OnboardRules::unplayable;
            button = OnboardRules::chooseOther;
            break;
        case OnboardRules::Body::missing:
            symbol = QStringLiteral("questionmark.video");
            // A long path wraps at its slashes instead of widening the card.
            message = OnboardRules::missing(m_card.video() ? m_card.video()->path : QString())
                          .replace(u'/', QStringLiteral("/\u200B"));
            button = OnboardRules::locate;
            break;
        default:
            symbol = QStringLiteral("video.badge.plus");
            message = m_card.error().value_or(OnboardRules::dropPrompt);
            button = OnboardRules::addVideo;
            break;
    }
    m_message->setText(message);
    // The button's width is fixed to its title, so a new title must be followed by `roomy` or it
    // would be cut or leave a gap.
    if (m_button->text() != button) {
        m_button->setText(button);
        roomy(m_button);
    }
    // The name is kept so that the pixmap is made again only for another symbol, and so that a
    // palette change can repaint the same one.
    if (symbol != m_symbolName) {
        m_symbolName = symbol;
        paintSymbol();
    }
}

// A pixmap holds its colour, unlike the labels, so the grey is chosen again here for each palette.
// The device pixel ratio keeps it sharp on dense screens.
void EmptyBody::paintSymbol() {
    const bool dark = Palette::of(this).dark;
    const QColor grey = QColor::fromRgbF(dark ? 0.62f : 0.48f, dark ? 0.62f : 0.48f,
                                         dark ? 0.62f : 0.48f);
    m_symbol->setPixmap(Icons::pixmap(m_symbolName, 30, grey, devicePixelRatioF()));
}

void EmptyBody::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Until the first `refresh` there is no symbol name and nothing to repaint.
    if (event->type() == QEvent::PaletteChange && !m_symbolName.isEmpty()) paintSymbol();
}

// ---- Sync panel

OnboardSyncPanel::OnboardSyncPanel(OnboardCard& card) : QWidget(&card), m_card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(OnboardRules::slider);
    m_slider->setToolTip(OnboardRules::slider);
    // Tab reaches it whatever the desktop's style says of sliders: a drag and the arrows scrub.
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // The slider counts milliseconds, the card seconds: 12345 scrubs to 12.345. `m_setting` is
    // true while `refreshTime` moves the slider itself; without it each step of the playing video
    // would come back as a scrub.
    connect(m_slider, &QSlider::valueChanged, this, [this](int ms) {
        if (!m_setting) m_card.scrub(ms / 1000.0);
    });
    column->addWidget(m_slider);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    m_play = repeating(playSymbol(false), OnboardRules::freePlayHelp, this);
    connect(m_play, &IconButton::clicked, &card, &OnboardCard::togglePlay);
    row->addWidget(m_play);
    m_clock = new QLabel(this);
    m_clock->setFont(Fonts::mono(Fonts::label));
    m_clock->setContentsMargins(4, 0, 0, 0);
    row->addWidget(m_clock);
    row->addStretch(1);
    row->addSpacing(4);
    m_previous = repeating(QStringLiteral("backward.frame.fill"), OnboardRules::previousFrame, this);
    connect(m_previous, &IconButton::clicked, &card, [this] { m_card.step(-1); });
    row->addWidget(m_previous);
    m_next = repeating(QStringLiteral("forward.frame.fill"), OnboardRules::nextFrame, this);
    connect(m_next, &IconButton::clicked, &card, [this] { m_card.step(1); });
    row->addWidget(m_next);
    column->addLayout(row);

    m_instruction = secondary(OnboardRules::instruction, Fonts::small, this);
    m_instruction->setWordWrap(true);
    column->addWidget(m_instruction);

    // The lap picker and the buttons on one row; on a narrow card the buttons go under the
    // picker (which then cuts its entry with "…"), and under each other when even they do not
    // fit side by side.
    m_lapRow = new QWidget(this);
    m_lapLine = new QBoxLayout(QBoxLayout::LeftToRight, m_lapRow);
    m_lapLine->setContentsMargins(0, 0, 0, 0);
    m_lapLine->setSpacing(8);
    m_laps = new QComboBox(m_lapRow);
    // Lets the picker shrink far below its longest entry, which a narrow card needs.
    m_laps->setMinimumWidth(40);
    m_laps->setAccessibleName(OnboardRules::lapPicker);
    m_laps->setToolTip(OnboardRules::lapPicker);
    m_laps->setFont(Fonts::sans(Fonts::label));
    // `activated` comes from the user's choice and not from `setCurrentIndex`, so filling the list
    // in `refresh` does not change the lap. The session stays that of the sync lap, or of the
    // followed lap while none is set; the entry's data gives the lap number.
    connect(m_laps, &QComboBox::activated, this, [this](int index) {
        const auto lap = m_card.syncLap() ? m_card.syncLap() : m_card.lap();
        if (lap && index >= 0) m_card.setSyncLap({lap->s, m_laps->itemData(index).toLongLong()});
    });
    m_lapLine->addWidget(m_laps);
    // The two buttons have a widget of their own, so that `fold` can move them under the picker as
    // a pair.
    auto* buttons = new QWidget(m_lapRow);
    m_buttonLine = new QBoxLayout(QBoxLayout::LeftToRight, buttons);
    m_buttonLine->setContentsMargins(0, 0, 0, 0);
    m_buttonLine->setSpacing(8);
    m_lapLine->addWidget(buttons, 1);
    m_startsHere = new HeaderButton(OnboardRules::startsHere, {}, buttons);
    m_startsHere->setMain(true);
    roomy(m_startsHere);
    // The lap is looked up at the click, so it is the one picked last, or the followed lap when
    // none was picked.
    connect(m_startsHere, &QToolButton::clicked, this, [this] {
        const auto lap = m_card.syncLap() ? m_card.syncLap() : m_card.lap();
        if (lap) m_card.sync(*lap);
    });
    m_buttonLine->addWidget(m_startsHere, 0, Qt::AlignLeft);
    m_cancel = new HeaderButton(OnboardRules::cancel, {}, buttons);
    roomy(m_cancel);
    connect(m_cancel, &QToolButton::clicked, &card, &OnboardCard::cancelSyncing);
    m_buttonLine->addWidget(m_cancel, 0, Qt::AlignLeft);
    m_buttonLine->addStretch(1);
    column->addWidget(m_lapRow);
}

void OnboardSyncPanel::fold(int width) {
    // The clock goes only where the frame buttons would not fit beside it (the slider still
    // shows where the video is).
    const int row = m_play->sizeHint().width() + m_clock->sizeHint().width() + 4 +
                    m_previous->sizeHint().width() + m_next->sizeHint().width() + 3 * 2;
    // The row's width counts the clock even while it is hidden, so the clock returns once there is
    // room again.
    m_clock->setVisible(width >= row);
    // The boxed buttons take the width they were fixed at (a little more than their hint).
    const auto taken = [](const QWidget* w) {
        return std::max(w->minimumWidth(), w->sizeHint().width());
    };
    const int spacing = m_buttonLine->spacing();
    int buttons = taken(m_startsHere);
    // `isHidden` tells whether the button itself was hidden. `isVisible` would also be false while
    // the panel is not on screen, and the button would be left out of the sum.
    if (!m_cancel->isHidden()) buttons += spacing + taken(m_cancel);
    const auto direction = [](bool oneLine) {
        return oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    };
    // With a picker of 120 and buttons of 100 and 80 the pair needs 188 and the whole row 120 + 8
    // + 188 = 316. From 316 all stand side by side, from 188 the pair goes under the picker, and
    // below that the buttons are stacked.
    const bool lapsBeside = width >= taken(m_laps) + m_lapLine->spacing() + buttons;
    const bool buttonsBeside = width >= buttons;
    // The direction is set only when it differs, which spares the layout needless work while the
    // card is being resized.
    if (m_lapLine->direction() != direction(lapsBeside))
        m_lapLine->setDirection(direction(lapsBeside));
    if (m_buttonLine->direction() != direction(buttonsBeside))
        m_buttonLine->setDirection(direction(buttonsBeside));
}

// A hidden panel is left as it is, so it must be refreshed after it is shown. `isVisibleTo` looks
// at the panel's own state below its parent and also holds while the window is not yet on screen.
void OnboardSyncPanel::refresh() {
    if (!isVisibleTo(parentWidget())) return;
    AnalysisState& state = m_card.state();
    const auto lap = m_card.syncLap() ? m_card.syncLap() : m_card.lap();
    // The lap's session may no longer be in the list, and the index below must lie within it. The
    // row holds the buttons as well, so they go with the picker.
    const bool picker = lap && lap->s < int(state.sessions().size());
    m_lapRow->setVisible(picker);
    if (picker) {
        // Clearing and filling change the current entry several times; the blocker keeps those
        // signals in.
        const QSignalBlocker quiet(m_laps);
        m_laps->clear();
        const std::vector<XRKLap> laps = state.sessions()[std::size_t(lap->s)].data.laps();
        for (const XRKLap& l : laps) {
            m_laps->addItem(OnboardRules::lapEntry(l.number, l.end - l.start), qlonglong(l.number));
        }
        // Found by lap number, not by row, as the two need not agree; both sides are `qlonglong`
        // so that the stored values compare equal. A number not in the list leaves the picker
        // without a selection.
        m_laps->setCurrentIndex(m_laps->findData(qlonglong(lap->n)));
    }
    // Cancelling needs an earlier sync to go back to, so the button shows only for a video that
    // has an offset. This changes the width `fold` counts.
    m_cancel->setVisible(m_card.video() && m_card.video()->offset);
    refreshTime();
}

void OnboardSyncPanel::refreshTime() {
    if (!isVisibleTo(parentWidget())) return;
    const OnboardPlayer& player = m_card.player();
    m_setting = true;
    // The range is set before the value, which the slider clamps to it. A duration under one
    // second, such as 0 before it is known, counts as 1, giving 0 to 1000. Both calls can send
    // `valueChanged`, so both stay between the two `m_setting` lines.
    m_slider->setRange(0, int(std::lround(std::max(player.duration(), 1.0) * 1000)));
    m_slider->setValue(int(std::lround(player.current() * 1000)));
    m_setting = false;
    m_clock->setText(OnboardRules::clock(player.current()));
    m_play->setSymbol(playSymbol(player.isPlaying()));
    m_play->setHelp(player.isPlaying() ? OnboardRules::freePauseHelp : OnboardRules::freePlayHelp);
}

// ---- Controls row

OnboardControls::OnboardControls(OnboardCard& card) : QWidget(&card), m_card(card) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_play = repeating(playSymbol(false), OnboardRules::playHelp, this);
    connect(m_play, &IconButton::clicked, &card, &OnboardCard::togglePlay);
    row->addWidget(m_play);
    m_time = new QLabel(this);
    m_time->setFont(Fonts::mono(Fonts::label));
    row->addWidget(m_time);
    row->addStretch(1);
    m_adjust = secondary(OnboardRules::adjust, Fonts::small, this);
    // On a narrow card the word goes first (fold); the frame buttons say what they do in their
    // tips.
    row->addWidget(m_adjust);
    // One press moves by the time of one frame. The rate is asked for at each press, so another
    // video brings its own step.
    m_back = repeating(QStringLiteral("backward.frame.fill"), OnboardRules::nudgeBack, this);
    connect(m_back, &IconButton::clicked, &card,
            [this] { m_card.nudge(-1 / m_card.player().fps()); });
    row->addWidget(m_back);
    m_forward = repeating(QStringLiteral("forward.frame.fill"), OnboardRules::nudgeForward, this);
    connect(m_forward, &IconButton::clicked, &card,
            [this] { m_card.nudge(1 / m_card.player().fps()); });
    row->addWidget(m_forward);
}

void OnboardControls::fold(int width) {
    // The cast holds because the constructor installs a QHBoxLayout; another kind of layout there
    // would break it.
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const int spacing = row->spacing();
    // The second spacing belongs to the stretch. With buttons of 22, a word of 60 and a spacing of
    // 4 this is 142, and a lap time of 50 makes it 196. The word counts even while hidden, so it
    // can return.
    int needed = m_play->sizeHint().width() + spacing + spacing + m_adjust->sizeHint().width() +
                 spacing + m_back->sizeHint().width() + spacing + m_forward->sizeHint().width();
    if (!m_time->isHidden()) needed += spacing + m_time->sizeHint().width();
    m_adjust->setVisible(width >= needed);
}

void OnboardControls::refresh() {
    const bool playing = m_card.player().isPlaying();
    m_play->setSymbol(playSymbol(playing));
    m_play->setHelp(playing ? OnboardRules::pauseHelp : OnboardRules::playHelp);
    // Outside the lap playing is disabled, while the frame buttons stay usable.
    m_play->setEnabled(!m_card.isOutside());
    refreshTime();
}

// Play cannot be used while `refresh` has it disabled; the back button is never disabled here and
// stands in for it.
QWidget* OnboardControls::nextControl() const {
    return m_play->isEnabled() ? static_cast<QWidget*>(m_play) : m_back;
}

void OnboardControls::refreshTime() {
    const std::optional<double> elapsed = m_card.controlsLapTime();
    // Without a lap time the label is hidden and keeps its old text. Its visibility changes the
    // width that `fold` needs.
    m_time->setVisible(elapsed.has_value());
    if (elapsed) m_time->setText(Fmt::lap(*elapsed));
}

}  // namespace zavora
