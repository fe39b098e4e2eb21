// The account section, its rows and the usage bar (see AccountRows.h).
#include "ZavoraUI/account/AccountRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ZavoraUI/account/SignedInRows.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "cloud/CloudSync.h"

namespace zavora {

// Lays out one settings row from a title, a detail and an optional trailing control, paints the
// usage capsule, and swaps the section's content when the cloud state changes. AccountRows asks
// AccountRules::rowsFor which content fits, then builds either SignedInRows or a single
// explanatory AccountRow. A control handed to AccountRow becomes its child, so callers may create
// it without a parent.
AccountRow::AccountRow(const QString& title, const QString& detail, QWidget* control,
                       QWidget* parent)
    : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title =
        new ToneLabel(title, Fonts::bodyLarge, QFont::DemiBold, ToneLabel::Tone::primary, this);
    m_detail = new ToneLabel(detail, Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this);
    m_detail->setWordWrap(true);
    // Three lines at the font's spacing plus 2 px: a spacing of 15 gives 47 px. Longer text is cut
    // off there instead of stretching the row.
    m_detail->setMaximumHeight(QFontMetrics(m_detail->font()).lineSpacing() * 3 + 2);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    line->addLayout(texts, 1);
    if (control) {
        control->setParent(this);
        line->addWidget(control, 0, Qt::AlignVCenter);
    }
}

void AccountRow::setTitle(const QString& title) { m_title->setText(title); }
void AccountRow::setDetail(const QString& detail) { m_detail->setText(detail); }
QString AccountRow::title() const { return m_title->text(); }
QString AccountRow::detail() const { return m_detail->text(); }

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    // The widget is 12 px tall around a 6 px capsule, which leaves 3 px above and below it. It
    // starts hidden because no fraction is known yet.
    setFixedSize(int(AccountRules::Bar::width), 12);
    setVisible(false);
}

// The tooltip doubles as the accessible name, since the painted capsule has no text of its own.
// Passing none hides the bar and empties both.
void UsageBar::setFraction(std::optional<double> fraction) {
    m_fraction = fraction;
    setVisible(fraction.has_value());
    setToolTip(fraction ? AccountRules::Bar::tooltip(*fraction) : QString());
    setAccessibleName(toolTip());
    update();
}

QSize UsageBar::sizeHint() const { return {int(AccountRules::Bar::width), 12}; }

void UsageBar::paintEvent(QPaintEvent*) {
    if (!m_fraction) return;
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = AccountRules::Bar::height;
    const QRectF track(0, (height() - h) / 2, AccountRules::Bar::width, h);
    QPainterPath back;
    back.addRoundedRect(track, h / 2, h / 2);
    p.fillPath(back, pal.rule());
    QPainterPath fill;
    // A fraction of 0.5 fills 70 of the 140 px. Bar::fill stops at the track's width, so an
    // account over its limit doesn't paint past the end.
    fill.addRoundedRect(QRectF(track.topLeft(), QSizeF(AccountRules::Bar::fill(*m_fraction), h)),
                        h / 2, h / 2);
    p.fillPath(fill, AccountRules::Bar::red(*m_fraction) ? pal.red() : Palette::orange());
}

AccountRows::AccountRows(CloudSync* cloud, QWidget* parent) : QWidget(parent), m_cloud(cloud) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (cloud) {
        connect(cloud, &CloudSync::configChanged, this, [this] { rebuild(false); });
        connect(cloud, &CloudSync::sessionChanged, this, [this] { rebuild(false); });
    }
    // Forced, because m_kind already starts as demo: without it a section in demo mode would count
    // as unchanged and stay empty.
    rebuild(true);
}

SignedInRows* AccountRows::signedIn() const { return m_signedIn.data(); }
AccountRow* AccountRows::single() const { return m_single.data(); }

void AccountRows::rebuild(bool force) {
    const CloudSync* cloud = m_cloud.data();
    const AccountRules::Rows kind = AccountRules::rowsFor(
        cloud != nullptr, cloud && cloud->config().has_value(), cloud && cloud->session());
    // A signal that leaves the kind as it was keeps the present rows, and with them an open panel
    // or half-typed text.
    if (!force && kind == m_kind) return;
    m_kind = kind;
    // Deletion waits for the event loop, because the signal behind this call may come while the
    // old rows are still running their own code. The loop below deletes just the layout items; the
    // widgets belong to this section.
    if (m_signedIn) m_signedIn->deleteLater();
    if (m_single) m_single->deleteLater();
    while (QLayoutItem* item = layout()->takeAt(0)) delete item;
    switch (kind) {
        case AccountRules::Rows::demo:
            m_single =
                new AccountRow(QStringLiteral("Conta"), AccountRules::Text::demo, nullptr, this);
            break;
        case AccountRules::Rows::noCloud: {
            auto* only = new ToneLabel(AccountRules::Text::onlyHere, Fonts::body, QFont::Normal,
                                       ToneLabel::Tone::secondary);
            m_single =
                new AccountRow(QStringLiteral("Nuvem"), AccountRules::Text::noCloud, only, this);
            break;
        }
        case AccountRules::Rows::signedOut:
            m_single = new AccountRow(QStringLiteral("Conta"), AccountRules::Text::signedOut,
                                      nullptr, this);
            break;
        case AccountRules::Rows::signedIn:
            // The driver can be dereferenced here, since rowsFor gives signedIn only when there is
            // one. The early return skips the last line, which adds the single row.
            m_signedIn = new SignedInRows(*m_cloud, this);
            layout()->addWidget(m_signedIn);
            return;
    }
    layout()->addWidget(m_single);
}

}  // namespace zavora
