// The sync ring, indicator and summary through their widgets: nothing at all while the badge is
// hidden; the ring animates only while syncing; the summary states the badge, the message and
// the lines, and follows the driver while open; its button syncs what is waiting (against
// velmora-servidor).
#include <gtest/gtest.h>

#include <QTimeZone>
#include <QTest>
#include <QVBoxLayout>

#include "SignedIn.h"
#include "ZavoraUI/account/SyncRing.h"
#include "ZavoraUI/account/SyncSummary.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/Popover.h"

using namespace zavora;
using cloudtest::waitFor;

namespace {

// A driver with a backend and a stored login of an invented account (nothing is sent).
struct Quiet {
    // `cloud` is declared last and so destroyed first, while the library and the password store it
    // was given still exist.
    cloudtest::Library library;
    std::shared_ptr<MemoryPasswordStore> secrets = std::make_shared<MemoryPasswordStore>();
    CloudConfig config{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("chave")};
    std::unique_ptr<CloudSync> cloud;
    explicit Quiet(bool signedIn) {
        // The login has to be stored before the driver is built, as the tests read the badge right
        // after construction. It is filed under the base of the same `config` that the driver
        // receives; under another key the driver would start signed out.
        if (signedIn) secrets->set(cloudtest::sessionText(), config.base());
        cloud = std::make_unique<CloudSync>(library.bank, library.root(), config, secrets);
    }
};

}  // namespace

TEST(SyncIndicator, AHiddenBadgeShowsNothingAtAll) {
    Quiet q(false);
    // The precondition of the test: with any other badge the checks below would say nothing about
    // hiding.
    ASSERT_EQ(q.cloud->badge(), CloudSyncBadge::hidden);
    QWidget host;
    // `host` owns the indicator and is declared after `q`, so the indicator is gone before the
    // driver it refers to.
    auto* indicator = new SyncIndicator(*q.cloud, &host);
    // Showing a parent shows its children too, except those hidden explicitly. The indicator
    // therefore has to hide itself for the next check to hold.
    host.show();
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_FALSE(indicator->ring()->animating());
}

TEST(SyncIndicator, TheRingSaysTheBadgeAndOpensTheSummary) {
    Quiet q(true);
    ASSERT_EQ(q.cloud->badge(), CloudSyncBadge::upToDate);
    QWidget host;
    auto* indicator = new SyncIndicator(*q.cloud, &host);
    host.show();
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->size(), QSize(40, 40));
    // With nothing waiting the tooltip is the title. Once changes wait it gives their count
    // instead, as the sync test further down shows.
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Em dia"));
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Sincronização: Em dia"));
    EXPECT_EQ(indicator->ring()->badge(), CloudSyncBadge::upToDate);

    QTest::mouseClick(indicator, Qt::LeftButton);
    ASSERT_TRUE(indicator->isOpen());
    SyncSummary* summary = indicator->summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->titleText(), QStringLiteral("Em dia"));
    EXPECT_EQ(summary->lineTexts(), QStringList{QStringLiteral("Nada esperando envio")});
    EXPECT_EQ(summary->button()->text(), QStringLiteral("Sincronizar agora"));
    EXPECT_TRUE(summary->button()->isEnabled());
    // The key goes to the summary, not the indicator, so this also shows that Escape reaches the
    // popover from its content. Closing may take a few turns of the event loop, hence the wait.
    QTest::keyClick(summary, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !indicator->isOpen(); }, 2000));
}

TEST(SyncRing, TheTimerRunsOnlyWhileSyncing) {
    SyncRing ring;
    ring.show();
    // Being visible is not enough to animate: the timer needs both a shown ring and the syncing
    // badge.
    EXPECT_FALSE(ring.animating());
    ring.setBadge(CloudSyncBadge::syncing);
    EXPECT_TRUE(ring.animating());
    EXPECT_EQ(ring.phase(), 0);
    // Nothing but the ring's own timer can move the phase here, so reaching 1 proves that it
    // ticks.
    ASSERT_TRUE(waitFor([&] { return ring.phase() == 1; }, 2000));
    for (const CloudSyncBadge b : {CloudSyncBadge::upToDate, CloudSyncBadge::pending,
                                   CloudSyncBadge::offline, CloudSyncBadge::error}) {
        // Each round ends by going back to syncing, so that the next badge is tested as a real
        // stop of a running timer and not on a ring already at rest.
        ring.setBadge(b);
        EXPECT_FALSE(ring.animating());
        EXPECT_EQ(ring.phase(), -1);
        ring.setBadge(CloudSyncBadge::syncing);
        EXPECT_TRUE(ring.animating());
    }
    // The badge is still syncing from the loop's last round, so it is the hiding alone that stops
    // the timer.
    ring.hide();
    EXPECT_FALSE(ring.animating());
}

TEST(SyncSummary, MessagesLinesAndTheButtonFollowTheFacts) {
    // Without a driver the summary shows just what `setFacts` gives it, so each state can be set
    // by hand.
    SyncSummary summary(nullptr);
    SyncFacts f;
    f.badge = CloudSyncBadge::offline;
    f.state = CloudSyncState::offline(QStringLiteral("Sem conexão com a nuvem."));
    f.nextAttempt = QDateTime(QDate(2024, 3, 7), QTime(14, 6, 39), QTimeZone(-3 * 3600));
    summary.setFacts(f);
    summary.show();
    EXPECT_EQ(summary.titleText(), QStringLiteral("Sem conexão"));
    EXPECT_EQ(summary.messageText(), QStringLiteral("Sem conexão com a nuvem."));
    EXPECT_EQ(summary.lineTexts(),
              (QStringList{"Nada esperando envio", "Tenta de novo às 14:06:39"}));
    EXPECT_EQ(summary.button()->text(), QStringLiteral("Sincronizar agora"));
    // The message is taken by position, as the second `ToneLabel` after the title; another such
    // label placed before it would shift the index. The pointer is used again after later
    // `setFacts` calls, so the summary has to keep this label and change its text rather than
    // build a new one.
    auto* message = summary.findChildren<ToneLabel*>().at(1);
    EXPECT_EQ(message->tone(), ToneLabel::Tone::secondary);

    f.badge = CloudSyncBadge::error;
    f.state = CloudSyncState::failed(QStringLiteral("<b>recusado</b>"));
    summary.setFacts(f);
    EXPECT_EQ(summary.titleText(), QStringLiteral("Erro na sincronização"));
    // The text starts with "<", so there is no letter to capitalise and only the full stop is
    // added. The plain text format below makes the tags show as characters.
    EXPECT_EQ(summary.messageText(), QStringLiteral("<b>recusado</b>."));
    EXPECT_EQ(message->tone(), ToneLabel::Tone::red);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(summary.button()->text(), QStringLiteral("Tentar de novo"));

    f.badge = CloudSyncBadge::syncing;
    f.state = CloudSyncState::syncing();
    summary.setFacts(f);
    EXPECT_EQ(summary.titleText(), QStringLiteral("Sincronizando…"));
    // Syncing clears the previous failure's text, so an old error does not stand beside a running
    // sync.
    EXPECT_EQ(summary.messageText(), QString());
    EXPECT_FALSE(summary.button()->isEnabled());
    EXPECT_TRUE(summary.ring()->animating());
}

TEST(SyncSummary, SyncingNowSendsWhatWaitsAndTheOpenSummaryFollows) {
    accounttest::SignedIn a("sincronizar");
    // The first driver goes away before the change is made, so it cannot send it. The driver made
    // next, over the same library and session, needs no new login and finds one change waiting.
    a.cloud.reset();
    a.library.change("piloto-1");
    auto cloud = a.driver();
    ASSERT_EQ(cloud->badge(), CloudSyncBadge::pending);
    QWidget host;
    auto* indicator = new SyncIndicator(*cloud, &host);
    host.show();
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("1 mudança esperando envio"));
    indicator->toggle();
    SyncSummary* summary = indicator->summary();
    ASSERT_NE(summary, nullptr);
    // The title stays "Em dia" while changes wait; the first line carries the count.
    EXPECT_EQ(summary->titleText(), QStringLiteral("Em dia"));
    EXPECT_EQ(summary->lineTexts().value(0), QStringLiteral("1 mudança esperando envio"));
    // Return on the summary presses its button without the mouse.
    QTest::keyClick(summary, Qt::Key_Return);
    // Both facts are awaited because the lines checked below need both: an empty queue alone could
    // be seen before the time of the sync is set.
    ASSERT_TRUE(waitFor([&] { return cloud->pending() == 0 && cloud->lastSync().has_value(); }));
    ASSERT_TRUE(indicator->isOpen());
    // The summary was neither closed nor opened again, so these texts changed through the driver's
    // own notifications.
    EXPECT_EQ(summary->lineTexts().value(0), QStringLiteral("Nada esperando envio"));
    // `value(1)` gives an empty string when there is no second line, so a missing line fails the
    // check instead of reading out of range. The time itself is that of the run and is left
    // unchecked.
    EXPECT_TRUE(summary->lineTexts().value(1).startsWith(QStringLiteral("Última sincronização: ")));
    EXPECT_EQ(indicator->ring()->badge(), CloudSyncBadge::upToDate);
    cloud->stop();
}

TEST(SyncSummary, AnOpenSummaryMakesRoomForALongerMessage) {
    // Opened while all is well, then a failure with a message on two lines: the popover grows,
    // and the lines under the message stay under it.
    QWidget window;
    window.resize(900, 600);
    auto* anchor = new QWidget(&window);
    // The anchor ends at 592 of the window's 600, so there is hardly any room under it for the
    // popover to grow into.
    anchor->setGeometry(8, 552, 40, 40);
    window.show();
    auto* popover = new Popover(anchor);
    auto* frame = new QVBoxLayout(popover);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* summary = new SyncSummary(nullptr, popover);
    frame->addWidget(summary);
    SyncFacts f;
    f.badge = CloudSyncBadge::upToDate;
    f.state = CloudSyncState::idle();
    summary->setFacts(f);
    popover->popup(anchor);
    // The first layout has to be finished before the height is taken, or the later comparison
    // would measure the opening instead of the growth.
    QCoreApplication::processEvents();
    const int before = popover->height();

    f.badge = CloudSyncBadge::error;
    f.state = CloudSyncState::failed(
        QStringLiteral("O servidor não respondeu a tempo. Tentando de novo daqui a pouco."));
    f.pending = 2;
    f.lastSync = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9), QTimeZone(-3 * 3600));
    f.nextAttempt = f.lastSync->addSecs(90);
    summary->setFacts(f);
    // Layout requests are posted, not handled at once. They are delivered here so that the
    // geometry read below is the new one, and the event loop then handles what they caused.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    const QList<ToneLabel*> labels = summary->findChildren<ToneLabel*>();
    ToneLabel* message = nullptr;
    // Found by its text, since this test does not depend on the order of the labels.
    for (ToneLabel* l : labels)
        if (l->text().startsWith(QStringLiteral("O servidor"))) message = l;
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->height(), 2 * QFontMetrics(message->font()).lineSpacing());
    EXPECT_GT(popover->height(), before);
    int linesSeen = 0;
    for (ToneLabel* l : labels) {
        // Title and message are not among the lines and are skipped, leaving only the labels whose
        // position under the message matters.
        if (!summary->lineTexts().contains(l->text())) continue;
        ++linesSeen;
        EXPECT_GE(l->geometry().top(), message->geometry().bottom()) << l->text().toStdString();
        EXPECT_LE(l->geometry().bottom(), summary->height());
    }
    // Without this count the loop would pass even if no label matched. The three are the 2
    // changes, the last sync at 14:05 and the next attempt 90 seconds later, at 14:06:39; no file
    // line appears, as none wait or come down.
    EXPECT_EQ(linesSeen, 3);
    EXPECT_TRUE(summary->button()->geometry().bottom() <= summary->height());
}
