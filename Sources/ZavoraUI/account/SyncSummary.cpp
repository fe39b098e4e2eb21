// The sync summary and indicator (see SyncSummary.h).
#include "ZavoraUI/account/SyncSummary.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ZavoraUI/account/SyncRing.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/Popover.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "cloud/CloudSync.h"

namespace zavora {

// The summary is built once and then redrawn from a single value, its `SyncFacts` snapshot. A
// driver signal takes a fresh snapshot, stores it and ends in `refresh`, which asks `SyncRules`
// for each text, tone and enabled state, so no wording is decided here. The indicator takes its
// own snapshot for the ring and tooltip, and creates a new summary inside a popover at each
// opening. Both classes hold the driver in a `QPointer`, which turns null if the driver goes
// first, so it is tested before use.
SyncSummary::SyncSummary(CloudSync* cloud, QWidget* parent) : QWidget(parent), m_cloud(cloud) {
    // The text gets 280 px and the two side margins of 16 px make up the other 32, 312 px in all.
    // If the margins below change, this sum has to change with them.
    setFixedWidth(280 + 32);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_ring = new SyncRing(this);
    m_title =
        new ToneLabel(QString(), Fonts::bodyLarge, QFont::DemiBold, ToneLabel::Tone::primary, this);
    titleRow->addWidget(m_ring);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);

    m_message =
        new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    column->addLayout(m_lines);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_button = new HeaderButton(QString(), QString(), this);
    m_button->setMain(true);
    m_spinner = new Spinner(this);
    buttons->addWidget(m_button);
    buttons->addWidget(m_spinner);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_button, &QAbstractButton::clicked, this, &SyncSummary::wake);

    if (cloud) {
        // One loop serves because these signals share one signature; a signal with other arguments
        // would not fit the list. `this` is the context object, so the connections end with the
        // summary when its popover is deleted.
        for (auto signal :
             {&CloudSync::stateChanged, &CloudSync::pendingChanged, &CloudSync::missingFilesChanged,
              &CloudSync::waitingFilesChanged, &CloudSync::lastSyncChanged,
              &CloudSync::nextAttemptChanged, &CloudSync::onlineChanged}) {
            connect(cloud, signal, this, [this] {
                if (m_cloud) setFacts(SyncFacts::of(*m_cloud));
            });
        }
        // Stored without `setFacts`, since the `refresh` below runs in either case and also fills
        // the labels of a summary that has no driver.
        m_facts = SyncFacts::of(*cloud);
    }
    refresh();
}

void SyncSummary::setFacts(const SyncFacts& facts) {
    m_facts = facts;
    refresh();
}

QString SyncSummary::titleText() const { return m_title->text(); }
// `isHidden` tells whether the label itself was hidden, whereas `isVisible` would also be false
// while the window around it is not on screen yet.
QString SyncSummary::messageText() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

QStringList SyncSummary::lineTexts() const {
    QStringList out;
    for (int i = 0; i < m_lines->count(); ++i) {
        if (auto* l = qobject_cast<QLabel*>(m_lines->itemAt(i)->widget())) out << l->text();
    }
    return out;
}

void SyncSummary::refresh() {
    m_ring->setBadge(m_facts.badge);
    m_title->setText(SyncRules::title(m_facts.badge));
    const std::optional<QString> message = SyncRules::message(m_facts.state);
    m_message->setText(message.value_or(QString()));
    m_message->setTone(SyncRules::messageIsError(m_facts.badge) ? ToneLabel::Tone::red
                                                                : ToneLabel::Tone::secondary);
    m_message->setVisible(message.has_value());
    // `takeAt` hands over the layout item but not its label, which stays a child of the summary.
    // Both are deleted, the label first because it is reached through the item; otherwise old
    // lines would remain drawn under the new ones.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : SyncRules::lines(m_facts)) {
        m_lines->addWidget(
            new ToneLabel(line, Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this));
    }
    m_button->setText(SyncRules::buttonTitle(m_facts.badge));
    m_button->setAccessibleName(m_button->text());
    m_button->updateGeometry();
    m_button->setEnabled(SyncRules::buttonEnabled(m_facts.state));
    m_spinner->setVisible(SyncRules::busy(m_facts.state));
    adjustSize();
    // Open in its popover, the summary may come to need another height than the popover opened
    // with (a failure's message wrapping on two lines): the popover is sized and placed again
    // beside the ring, rather than squeezing the lines under the message.
    if (auto* popover = qobject_cast<Popover*>(window()); popover && popover->isVisible()) {
        QLayout* frame = popover->layout();
        // The popover is placed again only when the height its layout needs at the present width
        // differs from the height it has, so a change of text that needs no other height leaves it
        // where it is.
        if (frame && frame->hasHeightForWidth() &&
            frame->totalHeightForWidth(popover->width()) != popover->height())
            popover->popup(popover->parentWidget());
    }
}

// Asks the driver for its state now instead of trusting the stored snapshot, so a request is not
// sent when the state no longer allows it. Without a driver it does nothing.
void SyncSummary::wake() {
    if (m_cloud && SyncRules::buttonEnabled(m_cloud->state())) m_cloud->wake();
}

void SyncSummary::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_button->isEnabled()) {
        // Goes through the button, so Return and a click share the path to `wake`. Keys not
        // handled here go to `QWidget`, which ignores them and so lets them travel on to the
        // parent.
        m_button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

SyncIndicator::SyncIndicator(CloudSync& cloud, QWidget* parent)
    : QAbstractButton(parent), m_cloud(&cloud), m_ring(new SyncRing(this)) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    for (auto signal :
         {&CloudSync::stateChanged, &CloudSync::pendingChanged, &CloudSync::waitingFilesChanged,
          &CloudSync::lastSyncChanged, &CloudSync::onlineChanged}) {
        connect(&cloud, signal, this, &SyncIndicator::refresh);
    }
    connect(this, &QAbstractButton::clicked, this, &SyncIndicator::toggle);
    refresh();
}

void SyncIndicator::refresh() {
    if (!m_cloud) return;
    const SyncFacts facts = SyncFacts::of(*m_cloud);
    m_ring->setBadge(facts.badge);
    setToolTip(facts.tooltip);
    setAccessibleName(SyncRules::accessibleName(facts.tooltip));
    const bool hidden = facts.badge == CloudSyncBadge::hidden;
    // Closed before the button hides, so the popover is not left open beside a ring that is gone.
    if (hidden && m_popover) m_popover->close();
    setVisible(!hidden);
}

void SyncIndicator::toggle() {
    // The pointer is non-null as long as the popover object exists, so this tests existence and
    // not visibility.
    if (m_popover) {
        m_popover->close();
        return;
    }
    if (!m_cloud) return;
    auto* popover = new Popover(this);
    popover->setAttribute(Qt::WA_NoMouseReplay);  // a click on the ring only closes it
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    m_summary = new SyncSummary(m_cloud, popover);
    layout->addWidget(m_summary);
    // The summary is a child of the popover and is deleted with it, which clears `m_summary` too.
    // `m_popover` is set before the popover opens, so `paintEvent` already sees it as open.
    m_popover = popover;
    connect(popover, &Popover::closed, this, [this] { update(); });
    popover->popup(this);
    // The focus goes to the summary itself, so that Return reaches its `keyPressEvent`.
    m_summary->setFocus();
}

void SyncIndicator::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The ring is in no layout, so it is centred by hand: a ring 24 px wide in the 40 px button
    // would sit at x = 8.
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void SyncIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (isDown() || m_popover) {
        QColor back = pal.primaryText();
        back.setAlphaF(0.08f);
        p.fillPath(face, back);
    }
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 5, pal);
}

}  // namespace zavora
