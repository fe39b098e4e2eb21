// The onboard card's title row and gauge menu (see OnboardHeader.h).
#include "ZavoraUI/analysis/onboard/OnboardHeader.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

// Builds the card's title row, which fits itself to the card's width, and the popover of gauge
// check boxes. Neither keeps a copy of the card's data: the card's state is read on refresh, and
// user actions go back as calls on the card. `refresh` sets the lap label before calling `fit`,
// because the label's visibility changes the room to share. `fit` records whether the gauge and
// sound buttons are folded, and `fill` and `gaugeAnchor` follow from that. The popover and the
// gauge button stay in step through the card's `changed` signal and the popover's `closed` signal.
OnboardHeader::OnboardHeader(OnboardCard& card, QWidget* leading, QWidget* trailing)
    : QWidget(&card), m_card(card) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (leading) {
        row->addWidget(leading);
        row->addSpacing(4);
    }
    // On a narrow card the lap and then the title are cut with "…"; the buttons keep their size.
    m_title = new ElidedLabel(OnboardRules::title, this);
    m_title->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    row->addWidget(m_title);
    row->addSpacing(4);
    m_lap = new ElidedLabel({}, this);
    m_lap->setFont(Fonts::sans(Fonts::small));
    row->addWidget(m_lap);
    // The stretch takes the spare width, so the buttons stay at the right edge however short the
    // title and lap are.
    row->addStretch(1);
    m_gauges = new IconButton(QStringLiteral("speedometer"), OnboardRules::gaugesHelp, this);
    m_gauges->setIconSize(12);
    m_gauges->setCheckable(true);
    connect(m_gauges, &IconButton::clicked, &card, &OnboardCard::openGauges);
    row->addWidget(m_gauges);
    m_sound = new IconButton(QStringLiteral("speaker.wave.2"), OnboardRules::soundOff, this);
    m_sound->setIconSize(12);
    connect(m_sound, &IconButton::clicked, &card, &OnboardCard::toggleMuted);
    row->addWidget(m_sound);
    m_menuButton = new IconButton(QStringLiteral("ellipsis.circle"), OnboardRules::menuHelp, this);
    m_menuButton->setIconSize(14);
    m_menu = new QMenu(m_menuButton);
    // The menu is refilled at each opening, so its entries match the sessions, video, mute state
    // and folding of that moment.
    connect(m_menuButton, &IconButton::clicked, this, [this] {
        fill(m_menu);
        m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    row->addWidget(m_menuButton);
    if (trailing) row->addWidget(trailing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OnboardHeader::refresh() {
    AnalysisState& state = m_card.state();
    const auto lap = m_card.lap();
    // The rule must answer false when there is no lap, since `*lap` is dereferenced below on the
    // strength of this flag alone.
    const bool label = OnboardRules::showsLapLabel(lap.has_value(), m_card.hasVideo(),
                                                   int(state.sessions().size()));
    m_lap->setVisible(label);
    if (label) {
        m_lap->setText(state.label(*lap));
        const auto rgb = LapColors::components(state.colorHex(*lap));
        // A colour string that yields no components falls back to orange.
        m_lap->setColor(rgb ? QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue))
                            : Palette::orange());
    }
    fit();
    const bool muted = m_card.muted();
    m_sound->setSymbol(muted ? QStringLiteral("speaker.slash") : QStringLiteral("speaker.wave.2"));
    m_sound->setHelp(muted ? OnboardRules::soundOn : OnboardRules::soundOff);
    // The checked state is taken from the popover's real visibility, overriding the toggle a
    // checkable button does by itself on a click. The popover may not exist yet, hence the null
    // test.
    m_gauges->setChecked(m_card.gaugeMenu() && m_card.gaugeMenu()->isVisible());
}

void OnboardHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void OnboardHeader::fit() {
    // The room the buttons leave goes to the title first, then to the lap. Where the gauge and
    // sound buttons would leave the title less than its whole width, they fold into the card
    // menu.
    const QLayout* row = layout();
    const int spacing = row->spacing();
    int fixed = 0;
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QWidget* w = item->widget();
        // The gauge and sound buttons are left out whether shown or not, so the folding decision
        // below does not depend on its own previous result. Other hidden widgets take no room.
        // Spacers have no widget and pass through to be counted.
        if (w == m_gauges || w == m_sound || (w && w != m_title && w->isHidden())) continue;
        ++items;
        if (w != m_title && w != m_lap) fixed += item->sizeHint().width();
    }
    int room = contentsRect().width() - fixed - spacing * std::max(0, items - 1);
    // The width both buttons need, with one spacing for each. With buttons 24 wide and a spacing
    // of 4, this is 24 + 24 + 8 = 56.
    const int pair = m_gauges->sizeHint().width() + m_sound->sizeHint().width() + 2 * spacing;
    const bool video = m_card.hasVideo();
    // With a pair of 56 and a title of 60, a room of 110 leaves 54, so the buttons fold, the title
    // gets 60 and the lap up to 50. A room of 130 leaves 74, so they stay, and the lap gets up to
    // 14. Without a video nothing counts as folded, although both buttons are hidden.
    m_folded = video && room - pair < m_title->sizeHint().width();
    if (video && !m_folded) room -= pair;
    m_gauges->setVisible(video && !m_folded);
    m_sound->setVisible(video && !m_folded);
    // The room can be negative on a very narrow card; the title then keeps 12 pixels and the lap's
    // maximum drops to 0.
    const int title = std::clamp(room, 12, m_title->sizeHint().width());
    // Skipping an unchanged width avoids a needless new layout pass. The minimum is compared too,
    // because the layout may have given the title this width without it being fixed.
    if (m_title->width() != title || m_title->minimumWidth() != title)
        m_title->setFixedWidth(title);
    m_lap->setMaximumWidth(std::max(0, room - title));
}

QWidget* OnboardHeader::gaugeAnchor() const {
    // `isHidden` reports only the button's own hidden flag, set by `fit`. `isVisible` would also
    // be false whenever a parent is not shown.
    return m_gauges->isHidden() ? static_cast<QWidget*>(m_menuButton) : m_gauges;
}

QMenu* OnboardHeader::menu() {
    fill(m_menu);
    return m_menu;
}

void OnboardHeader::fill(QMenu* menu) {
    menu->clear();
    AnalysisState& state = m_card.state();
    const int sessions = int(state.sessions().size());
    if (sessions >= 2) {
        menu->addSection(OnboardRules::sessionSection);
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        // Without a lap, the first session is the one ticked.
        const int chosen = m_card.lap() ? m_card.lap()->s : 0;
        for (int i = 0; i < sessions; ++i) {
            QAction* a = menu->addAction(
                OnboardRules::sessionEntry(state.driver(i), state.date(i), state.timeApart(i)));
            a->setCheckable(true);
            a->setChecked(i == chosen);
            group->addAction(a);
            // The index is captured by value and is good for this filling only; the next `fill`
            // clears the entries and makes new ones.
            connect(a, &QAction::triggered, &m_card, [this, i] { m_card.chooseSession(i); });
        }
        menu->addSeparator();
    }
    // Without a video the menu ends here, as the entries below all act on an attached one.
    if (!m_card.hasVideo()) {
        connect(menu->addAction(OnboardRules::addVideo), &QAction::triggered, &m_card,
                [this] { m_card.choose(); });
        return;
    }
    if (m_folded) {
        // The header buttons that did not fit.
        connect(menu->addAction(OnboardRules::gaugesEntry), &QAction::triggered, &m_card,
                &OnboardCard::openGauges);
        connect(menu->addAction(m_card.muted() ? OnboardRules::soundOn : OnboardRules::soundOff),
                &QAction::triggered, &m_card, &OnboardCard::toggleMuted);
        menu->addSeparator();
    }
    connect(menu->addAction(OnboardRules::synchronize), &QAction::triggered, &m_card,
            &OnboardCard::startSyncing);
    connect(menu->addAction(OnboardRules::showInFiles), &QAction::triggered, &m_card,
            &OnboardCard::showInFiles);
    connect(menu->addAction(OnboardRules::replaceVideo), &QAction::triggered, &m_card,
            [this] { m_card.choose(); });
    connect(menu->addAction(OnboardRules::removeVideo), &QAction::triggered, &m_card,
            &OnboardCard::removeVideo);
}

// ---- Gauge menu

OnboardGaugeMenu::OnboardGaugeMenu(OnboardCard& card) : Popover(&card), m_card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* heading = new QLabel(OnboardRules::gaugesHeading, this);
    heading->setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    column->addWidget(heading);
    for (OnboardStat stat : allOnboardStats) {
        auto* box = new QCheckBox(OnboardRules::statTitle(stat), this);
        box->setFont(Fonts::sans(Fonts::label));
        // Only changes made by the user should arrive here; `refresh` blocks the box's signals
        // while it sets the ticks.
        connect(box, &QCheckBox::toggled, &card,
                [this, stat](bool on) { m_card.switchStat(stat, on); });
        m_boxes[static_cast<int>(stat)] = box;
        column->addWidget(box);
    }
    connect(&card, &OnboardCard::changed, this, &OnboardGaugeMenu::refresh);
    // Closing the popover by any route must uncheck the header's gauge button, which happens when
    // the header reads the popover's visibility again.
    connect(this, &Popover::closed, &card, [this] { m_card.header()->refresh(); });
    refresh();
}

void OnboardGaugeMenu::refresh() {
    const OnboardStatSet shown = m_card.shownStats();
    const auto lap = m_card.lap();
    // With no lap there is no session to ask about, so the rpm box stays enabled.
    const bool noRpm = lap && !m_card.state().rpmChannel(lap->s);
    for (OnboardStat stat : allOnboardStats) {
        QCheckBox* box = m_boxes[static_cast<int>(stat)];
        // Without the blocker, `setChecked` would emit `toggled` and call `switchStat` for a
        // change that came from the card itself.
        const QSignalBlocker quiet(box);
        box->setChecked(shown.contains(stat));
        const bool disabled = stat == OnboardStat::rpm && noRpm;
        // A disabled rpm box still shows whether the gauge is among the shown ones, and its
        // tooltip gives the reason; the tooltip is cleared once the channel is there.
        box->setEnabled(!disabled);
        box->setToolTip(disabled ? OnboardRules::noRpm : QString());
    }
}

}  // namespace zavora
