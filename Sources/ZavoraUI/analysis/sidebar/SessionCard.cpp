// An open session's card in the analysis sidebar (see SessionCard.h).
#include "ZavoraUI/analysis/sidebar/SessionCard.h"

#include <QPainter>

#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

namespace {
// Paints the card of the session at one index, with a line for each of its selected laps, and
// places its swap and close buttons. Nothing about the session is stored: height, accessible text
// and painting each ask the state again and take their laps from `SidebarRules::cardLaps`. The
// height is fixed in `refresh`, so that must run whenever the selection changes the number of
// lines; a repaint alone would leave the card at its old size.
constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kTitle = 34;  // driver over the date line
constexpr int kLine = 20;
// Left both above and below the 1 px rule.
constexpr int kRuleGap = 6;
}  // namespace

SessionCard::SessionCard(AnalysisState& state, int index, QWidget* parent)
    : QWidget(parent), m_state(state), m_index(index) {
    m_swap = new IconButton(QStringLiteral("arrow.triangle.2.circlepath"),
                            QStringLiteral("Trocar a sessão"), this);
    m_close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Fechar a sessão"), this);
    for (IconButton* b : {m_swap, m_close}) {
        b->setIconSize(12);
        b->setFixedSize(20, 20);
    }
    // Swapping is left to the receiver of the signal, with the button as anchor, while closing
    // acts on the state directly.
    connect(m_swap, &QAbstractButton::clicked, this,
            [this] { emit swapRequested(m_index, m_swap); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_state.remove(m_index); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

// 8 + 34 + 6 + 1 + 6 = 55 px from the top of the card to its first lap line.
int SessionCard::lapsTop() const { return kPadY + kTitle + kRuleGap + 1 + kRuleGap; }

// At least one line is reserved, for the text shown when no lap is selected. Three laps give 55 +
// 60 + 8 = 123 px; none or one gives 83.
QSize SessionCard::sizeHint() const {
    const int laps =
        std::max<int>(1, int(SidebarRules::cardLaps(m_state.selected(), m_index).size()));
    return {240, lapsTop() + laps * kLine + kPadY};
}

QSize SessionCard::minimumSizeHint() const { return {160, sizeHint().height()}; }

void SessionCard::refresh() {
    setAccessibleName(m_state.driver(m_index));
    setAccessibleDescription(SidebarRules::sessionSubtitle(m_state.date(m_index),
                                                           m_state.timeApart(m_index),
                                                           m_state.track(m_index)) +
                             QStringLiteral("; ") + lapTexts().join(QStringLiteral("; ")));
    setFixedHeight(sizeHint().height());
    update();
}

// The spoken counterpart of the painted lines, in the same order, such as "Volta 3 REF" followed
// by the time. A lap whose duration is not found keeps its name without a time.
QStringList SessionCard::lapTexts() const {
    QStringList out;
    // The negative test comes first because the cast would turn -1 into a huge unsigned number. An
    // index outside the sessions gives an empty list.
    if (m_index < 0 || std::size_t(m_index) >= m_state.sessions().size()) return out;
    const std::vector<XRKLap> laps = m_state.sessions().at(m_index).data.laps();
    for (const LapKey& k : SidebarRules::cardLaps(m_state.selected(), m_index)) {
        QString text = QStringLiteral("Volta ") + QString::number(k.n);
        if (m_state.reference() == k) text += QStringLiteral(" REF");
        if (const auto d = SidebarRules::lapDuration(laps, k.n))
            text += QStringLiteral(" ") + Fmt::lap(*d);
        out << text;
    }
    return out;
}

void SessionCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Centres the 20 px buttons on the title block: 8 + 7 = 15. On a card 240 px wide, close goes
    // to x = 210 and swap to 186.
    const int y = kPadY + (kTitle - 20) / 2;
    m_close->move(width() - kPadX - 20, y);
    m_swap->move(width() - kPadX - 20 - 4 - 20, y);
}

void SessionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    CardLook::paintGroup(p, QRectF(rect()), pal);

    // Relies on `resizeEvent` having placed the swap button. At 240 px the text ends at 178, which
    // leaves 168 px for the driver and the subtitle before they are elided.
    const int textRight = m_swap->geometry().left() - 8;
    const int textWidth = std::max(0, textRight - kPadX);
    p.setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    p.setPen(pal.primaryText());
    p.drawText(QRect(kPadX, kPadY, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_state.driver(m_index), Qt::ElideRight, textWidth));
    p.setFont(Fonts::sans(Fonts::small));
    p.setPen(pal.secondaryText());
    const QString sub = SidebarRules::sessionSubtitle(m_state.date(m_index),
                                                      m_state.timeApart(m_index),
                                                      m_state.track(m_index));
    p.drawText(QRect(kPadX, kPadY + 18, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(sub, Qt::ElideRight, textWidth));

    const int ruleY = kPadY + kTitle + kRuleGap;
    p.fillRect(QRect(kPadX, ruleY, width() - 2 * kPadX, 1), pal.rule());

    int y = lapsTop();
    const QList<LapKey> keys = SidebarRules::cardLaps(m_state.selected(), m_index);
    // Uses the single line that `sizeHint` reserves for a card without laps.
    if (keys.isEmpty()) {
        p.setFont(Fonts::sans(Fonts::small));
        p.setPen(pal.secondaryText());
        p.drawText(QRect(kPadX, y, width() - 2 * kPadX, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                   noLapsText);
        return;
    }
    // `at` throws on an index outside the sessions, so the lap lines are skipped in that case.
    if (m_index < 0 || std::size_t(m_index) >= m_state.sessions().size()) return;
    const std::vector<XRKLap> laps = m_state.sessions().at(m_index).data.laps();
    for (const LapKey& k : keys) {
        const double mid = y + kLine / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(lapColorOr(m_state.colorHex(k)));
        // The 3 px bar is centred on the line: for the first one `mid` is 65 and the bar covers
        // 63.5 to 66.5.
        p.drawRoundedRect(QRectF(kPadX, mid - 1.5, 10, 3), 1, 1);
        p.setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
        p.setPen(pal.primaryText());
        const QString label = QStringLiteral("Volta ") + QString::number(k.n);
        const int lw = p.fontMetrics().horizontalAdvance(label);
        p.drawText(QRect(kPadX + 18, y, lw + 1, kLine), Qt::AlignLeft | Qt::AlignVCenter, label);
        if (m_state.reference() == k)
            paintBadge(p, kPadX + 18 + lw + 8, mid, QStringLiteral("REF"), pal.link());
        // A lap without a known duration leaves its time blank but still takes its line, so the
        // drawing keeps to the height counted in `sizeHint`.
        if (const auto d = SidebarRules::lapDuration(laps, k.n)) {
            p.setFont(Fonts::mono(Fonts::label));
            p.setPen(pal.primaryText());
            p.drawText(QRect(kPadX, y, width() - 2 * kPadX, kLine),
                       Qt::AlignRight | Qt::AlignVCenter, Fmt::lap(*d));
        }
        y += kLine;
    }
}

}  // namespace zavora
