// The onboard card over a scripted player, through its real widgets: every body (no video, a
// file that is gone with "Localizar…", loading, a file that cannot be played, outside the video,
// playing, paused), free and synced modes, the cursor moving the picture and the picture moving
// the cursor, the card that plays and the card that answers the space bar, the header, the menu,
// the gauge popup, the sync panel and the adjustment, attaching by drop and by the chooser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "Board.h"
#include "ZavoraUI/analysis/onboard/OnboardHeader.h"
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"
#include "ZavoraUI/analysis/onboard/VideoView.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/ScreenPieces.h"

using namespace zavora;
using namespace zavora::test;
using Body = OnboardRules::Body;

namespace {

// A board with a card over a scripted player whose video is 120 s at 30 frames a second.
struct Scripted : Board {
    ScriptedBackend* backend = nullptr;
    OnboardCard* c = nullptr;
    QString clip = file(QStringLiteral("videos/onboard.mp4"));

    explicit Scripted(bool rpm = true, int sessions = 1) : Board(rpm, sessions) {}

    OnboardCard* make(std::optional<std::optional<double>> linkOffset = std::nullopt,
                      bool answerOpens = true, QUuid id = {}) {
        if (linkOffset) link(clip, *linkOffset);
        auto sp = scriptedPlayer(clock);
        backend = sp.backend;
        if (answerOpens)
            backend->openAnswer = std::optional<VideoInfo>(VideoInfo{120, 30, 16.0 / 9});
        backend->autoFrames = true;
        c = card(std::move(sp.player), id);
        QCoreApplication::processEvents();
        return c;
    }
    OnboardPlayer& player() { return c->player(); }
    // Runs the event loop until no seek is in flight.
    void settle() {
        ASSERT_TRUE(spinFor([&] { return !player().seeking() && !player().wanted(); }));
    }
    QStringList menuTexts() {
        QStringList out;
        for (QAction* a : c->header()->menu()->actions())
            if (!a->text().isEmpty()) out << a->text();
        return out;
    }
    QAction* menuAction(const QString& text) {
        for (QAction* a : c->header()->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST(OnboardCardBodies, WithoutAVideoTheDropPromptAndOnlyAddInTheMenu) {
    Scripted b;
    b.make();
    EXPECT_EQ(b.c->body(), Body::prompt);
    EXPECT_TRUE(b.c->emptyBody()->isVisible());
    EXPECT_FALSE(b.c->view()->isVisible());
    EXPECT_EQ(b.c->emptyBody()->message()->text(), OnboardRules::dropPrompt);
    EXPECT_EQ(b.c->emptyBody()->button()->text(), OnboardRules::addVideo);
    EXPECT_EQ(b.c->emptyBody()->symbol(), QStringLiteral("video.badge.plus"));
    EXPECT_FALSE(b.c->header()->lapLabel()->isVisible());
    EXPECT_FALSE(b.c->header()->gaugeButton()->isVisible());
    EXPECT_FALSE(b.c->header()->soundButton()->isVisible());
    EXPECT_EQ(b.menuTexts(), QStringList{OnboardRules::addVideo});
    EXPECT_EQ(b.player().status(), OnboardPlayer::Status::empty);
    EXPECT_TRUE(b.backend->opened.isEmpty());
}

TEST(OnboardCardBodies, AFileThatIsGoneOffersToLocateItAndKeepsTheSync) {
    Scripted b;
    const QString gone = b.dir.filePath(QStringLiteral("old/onboard.mp4"));
    b.link(gone, 104.5);
    b.make();
    EXPECT_EQ(b.c->body(), Body::missing);
    // Shown with a break allowed after every slash.
    EXPECT_EQ(b.c->emptyBody()->message()->text().remove(QChar(0x200B)),
              QStringLiteral("O vídeo não está mais em:\n") + gone);
    EXPECT_EQ(b.c->emptyBody()->button()->text(), OnboardRules::locate);
    EXPECT_EQ(b.c->emptyBody()->symbol(), QStringLiteral("questionmark.video"));

    // "Localizar…": the file under its name in another folder keeps the offset.
    b.chooser->answer = b.clip;
    b.c->emptyBody()->button()->click();
    ASSERT_TRUE(spinFor([&] { return b.linked()->path == b.clip; }));
    EXPECT_EQ(b.linked()->offset, 104.5);
    ASSERT_TRUE(spinFor([&] { return b.c->body() == Body::picture; }));
    EXPECT_FALSE(b.c->isFree());
    EXPECT_EQ(b.backend->opened.last(), b.clip);
}

TEST(OnboardCardBodies, AFileThatCannotBePlayedOffersAnother) {
    Scripted b;
    b.link(b.clip, 3.0);
    auto sp = scriptedPlayer(b.clock);
    sp.backend->openAnswer = std::optional<VideoInfo>();
    b.c = b.card(std::move(sp.player));
    EXPECT_EQ(b.c->body(), Body::unplayable);
    EXPECT_EQ(b.c->emptyBody()->message()->text(), OnboardRules::unplayable);
    EXPECT_EQ(b.c->emptyBody()->button()->text(), OnboardRules::chooseOther);
    EXPECT_EQ(b.c->emptyBody()->symbol(), QStringLiteral("exclamationmark.triangle"));
    // The header still offers the video's actions.
    EXPECT_EQ(b.menuTexts(), (QStringList{OnboardRules::synchronize, OnboardRules::showInFiles,
                                          OnboardRules::replaceVideo, OnboardRules::removeVideo}));
}

TEST(OnboardCardBodies, APathThatIsNotARegularFileIsAnErrorAtOnce) {
    Scripted b;
    b.link(b.dir.filePath(QStringLiteral("videos")), 3.0);  // a folder
    b.make();
    EXPECT_EQ(b.c->body(), Body::unplayable);
    EXPECT_TRUE(b.backend->opened.isEmpty());
}

TEST(OnboardCardBodies, LoadingShowsThePictureWithItsIndicator) {
    Scripted b;
    b.make(std::optional<double>(3.0), false);
    EXPECT_EQ(b.player().status(), OnboardPlayer::Status::loading);
    EXPECT_EQ(b.c->body(), Body::picture);
    EXPECT_TRUE(b.c->view()->isVisible());
    EXPECT_TRUE(b.c->view()->loading());
    b.backend->finishOpen(VideoInfo{120, 30, 4.0 / 3});
    ASSERT_TRUE(spinFor([&] { return b.player().status() == OnboardPlayer::Status::ready; }));
    EXPECT_FALSE(b.c->view()->loading());
    EXPECT_EQ(b.c->view()->aspect(), 4.0 / 3);
}

TEST(OnboardCardSynced, ThePausedPictureFollowsTheCursor) {
    Scripted b;
    const LapKey lap = b.reference();
    const LapSpan span = b.span(lap);
    const double offset = span.lower - 20;  // the lap starts 20 s into the video
    b.make(std::optional<double>(offset));
    b.settle();
    EXPECT_FALSE(b.c->isFree());
    EXPECT_TRUE(b.c->controls()->isVisible());
    EXPECT_FALSE(b.c->syncPanel()->isVisible());
    // No cursor: the lap's start.
    EXPECT_DOUBLE_EQ(*b.c->target(), 20);
    EXPECT_DOUBLE_EQ(b.backend->seeks.back().seconds, 20);

    b.state->setCursor(7.5);  // metres on the distance axis
    const double expected = *b.state->sessionTime(lap, 7.5, false) - offset;
    EXPECT_NEAR(*b.c->target(), expected, 1e-9);
    b.settle();
    EXPECT_NEAR(b.backend->seeks.back().seconds, expected, 1e-9);
    EXPECT_NEAR(b.player().current(), b.backend->frameStart(expected), 1e-9);
    // The time axis.
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    EXPECT_NEAR(*b.c->target(), 27.5, 1e-9);
    b.settle();
    EXPECT_NEAR(b.player().current(), b.backend->frameStart(27.5), 1e-9);

    // The overlay reads the gauges at the cursor's moment, which the frame on screen holds (the
    // lap's trace point the charts read there).
    const auto overlay = b.c->overlay();
    ASSERT_TRUE(overlay);
    const auto values = b.state->onboardValues(lap, offset + *b.c->target());
    EXPECT_EQ(overlay->values, *values);
    EXPECT_GE(values->lapTime, 7.5);
    EXPECT_LT(values->lapTime, 7.6);
    EXPECT_EQ(overlay->stats, OnboardStatSet::standard());
    EXPECT_EQ(overlay->scale.rpm, b.state->onboardScale(0).rpm);
    EXPECT_NE(overlay->trace, nullptr);
    // The lap time under the picture: that point's.
    EXPECT_EQ(b.c->controls()->lapTime()->text(), Fmt::lap(values->lapTime));
}

TEST(OnboardCardSynced, ADraggedCursorsNewestMoveTakesThePlaceOfTheSeekInFlight) {
    Scripted b;
    const LapSpan span = b.span(b.reference());
    b.make(std::optional<double>(span.lower - 20));
    b.settle();
    b.backend->autoFrames = false;
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    b.backend->answer();
    const std::size_t before = b.backend->seeks.size();
    for (double x = 1; x <= 10; x += 1) b.state->setCursor(x);
    // Each move's seek in place of the one before (no frame waited on for long).
    ASSERT_EQ(b.backend->seeks.size(), before + 10);
    EXPECT_DOUBLE_EQ(b.backend->seeks.back().seconds, 30);
    EXPECT_DOUBLE_EQ(b.player().current(), 30);
    b.backend->answer();
    EXPECT_FALSE(b.player().seeking());
    EXPECT_EQ(b.backend->seeks.size(), before + 10);  // nothing after the last
    EXPECT_DOUBLE_EQ(b.player().current(), 30);
}

TEST(OnboardCardSynced, OutsideTheVideoABadgeNoGaugesAndNoPlay) {
    Scripted b;
    const LapSpan span = b.span(b.reference());
    b.make(std::optional<double>(span.lower + 5));  // the video starts 5 s into the lap
    b.settle();
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    b.state->setCursor(1.0);
    EXPECT_TRUE(b.c->isOutside());
    EXPECT_TRUE(b.c->view()->outside());
    EXPECT_FALSE(b.c->overlay());
    EXPECT_FALSE(b.c->controls()->playButton()->isEnabled());
    b.c->togglePlay();
    EXPECT_FALSE(b.player().isPlaying());
    b.state->setCursor(5.0);
    EXPECT_FALSE(b.c->isOutside());
    EXPECT_TRUE(b.c->controls()->playButton()->isEnabled());
}

TEST(OnboardCardSynced, PlayingMovesTheCursorAndPausesAtTheLapsEnd) {
    Scripted b;
    const LapKey lap = b.reference();
    const LapSpan span = b.span(lap);
    const double offset = span.lower - 20;
    b.make(std::optional<double>(offset));
    b.settle();
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    const double length = span.upper - span.lower;
    b.state->setCursor(length - 0.3);
    b.settle();
    b.c->controls()->playButton()->click();
    EXPECT_TRUE(b.player().isPlaying());
    EXPECT_EQ(b.state->playingCard(), b.c->cardId());
    EXPECT_EQ(b.c->controls()->playButton()->toolTip(), OnboardRules::pauseHelp);
    b.settle();
    // Frames while playing move the cursor to their moment.
    const double v0 = 20 + length - 0.3;
    b.backend->show(b.backend->frameStart(v0) + 1.0 / 30);
    EXPECT_NEAR(*b.state->cursor(), b.backend->frameStart(v0) + 1.0 / 30 - 20, 1e-9);
    b.backend->show(20 + length + 0.01);  // past the lap's end
    EXPECT_FALSE(b.player().isPlaying());
    EXPECT_NEAR(*b.state->cursor(), length, 1e-9);
    EXPECT_EQ(b.state->playingCard(), std::nullopt);
    // Playing again from the end starts at the lap's start.
    b.c->togglePlay();
    EXPECT_NEAR(b.player().current(), 20, 1e-9);
}

TEST(OnboardCardSynced, TheLapChangingOrTheAxisSwitchingPauses) {
    Scripted b;
    const LapSpan span = b.span(b.reference());
    b.make(std::optional<double>(span.lower - 20));
    b.settle();
    b.c->togglePlay();
    ASSERT_TRUE(b.player().isPlaying());
    b.settings->setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    EXPECT_FALSE(b.player().isPlaying());
    b.c->togglePlay();
    ASSERT_TRUE(b.player().isPlaying());
    b.c->startSyncing();
    b.c->setSyncLap({0, 3});
    b.c->cancelSyncing();
    b.c->togglePlay();
    ASSERT_TRUE(b.player().isPlaying());
    LapKey other = b.reference();
    other.n = other.n == 2 ? 3 : 2;
    b.state->setReference(other);
    EXPECT_FALSE(b.player().isPlaying());
    EXPECT_EQ(b.c->syncLap(), std::nullopt);
}

TEST(OnboardCardFree, AVideoWithoutOffsetRunsAloneUnderTheSyncPanel) {
    Scripted b;
    b.make(std::optional<double>());
    b.settle();
    EXPECT_TRUE(b.c->isFree());
    EXPECT_TRUE(b.c->syncPanel()->isVisible());
    EXPECT_FALSE(b.c->controls()->isVisible());
    EXPECT_FALSE(b.c->syncPanel()->cancelButton()->isVisible());
    EXPECT_EQ(b.c->target(), std::nullopt);
    EXPECT_FALSE(b.c->overlay());
    b.state->setCursor(100);
    EXPECT_TRUE(b.backend->seeks.empty() || !b.player().seeking());
    b.c->syncPanel()->playButton()->click();
    EXPECT_TRUE(b.player().isPlaying());
    EXPECT_EQ(b.state->playingCard(), std::nullopt);
    b.backend->show(2.0);
    EXPECT_EQ(*b.state->cursor(), 100);  // the cursor is not touched
    EXPECT_EQ(b.c->syncPanel()->clockLabel()->text(), QStringLiteral("00:02,00"));
}

TEST(OnboardCardFree, TheSliderAndTheFrameButtonsMoveOnlyTheVideo) {
    Scripted b;
    b.make(std::optional<double>());
    b.settle();
    QSlider* slider = b.c->syncPanel()->slider();
    EXPECT_EQ(slider->maximum(), 120000);
    slider->setValue(15500);
    b.settle();
    EXPECT_NEAR(b.player().current(), b.backend->frameStart(15.5), 1e-9);
    const double at = b.player().current();
    b.c->syncPanel()->nextButton()->click();
    b.settle();
    EXPECT_NEAR(b.player().current(), at + 1.0 / 30, 1e-9);
    b.c->syncPanel()->previousButton()->click();
    b.c->syncPanel()->previousButton()->click();
    b.settle();
    EXPECT_NEAR(b.player().current(), at - 1.0 / 30, 1e-9);
    EXPECT_EQ(b.linked()->offset, std::nullopt);
}

TEST(OnboardCardFree, AnotherTabAndBackKeepsWhereTheVideoWas) {
    // Paused where the slider left it, or playing: hidden (another tab) and shown again, the card
    // is paused on the frame it showed, not back at 00:00,00.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        Scripted b;
        b.make(std::optional<double>());
        b.settle();
        b.c->syncPanel()->slider()->setValue(15500);
        b.settle();
        const double at = b.backend->frameStart(playing ? 17.0 : 15.5);
        if (playing) {
            b.c->syncPanel()->playButton()->click();
            b.backend->show(at);
            ASSERT_TRUE(b.player().isPlaying());
        }
        ASSERT_NEAR(b.player().current(), at, 1e-9);
        b.window->hide();
        EXPECT_EQ(b.player().status(), OnboardPlayer::Status::empty);
        b.window->show();
        ASSERT_TRUE(spinFor([&] { return b.player().status() == OnboardPlayer::Status::ready; }));
        b.settle();
        EXPECT_FALSE(b.player().isPlaying());
        EXPECT_NEAR(b.player().current(), at, 1e-9);
        EXPECT_EQ(b.c->syncPanel()->clockLabel()->text(), OnboardRules::clock(at));
    }
}

TEST(OnboardCardSynced, AnotherTabAndBackShowsTheCursorsFrame) {
    Scripted b;
    const LapKey lap = b.reference();
    const double offset = b.span(lap).lower - 20;
    b.make(std::optional<double>(offset));
    b.settle();
    b.state->setCursor(7.5);
    b.settle();
    const double expected = *b.state->sessionTime(lap, 7.5, false) - offset;
    b.window->hide();
    b.window->show();
    ASSERT_TRUE(spinFor([&] { return b.player().status() == OnboardPlayer::Status::ready; }));
    b.settle();
    EXPECT_NEAR(b.player().current(), b.backend->frameStart(expected), 1e-9);
}

TEST(OnboardCardSync, StartsHereStoresTheOffsetOfTheFrameOnScreen) {
    Scripted b;
    b.make(std::optional<double>());
    b.settle();
    OnboardSyncPanel* panel = b.c->syncPanel();
    ASSERT_TRUE(panel->lapRow()->isVisible());
    const std::vector<XRKLap> laps = b.state->sessions()[0].data.laps();
    ASSERT_EQ(panel->lapPicker()->count(), int(laps.size()));
    EXPECT_EQ(panel->lapPicker()->itemText(1),
              OnboardRules::lapEntry(laps[1].number, laps[1].end - laps[1].start));
    EXPECT_EQ(panel->lapPicker()->currentData().toLongLong(), b.reference().n);
    // Pick lap 3 and stop on 15.5 s.
    panel->lapPicker()->setCurrentIndex(panel->lapPicker()->findData(qlonglong(3)));
    emit panel->lapPicker()->activated(panel->lapPicker()->currentIndex());
    EXPECT_EQ(b.c->syncLap(), (LapKey{0, 3}));
    b.c->scrub(15.51);
    b.settle();
    panel->startsHereButton()->click();
    const double frame = b.backend->frameStart(15.51);
    ASSERT_TRUE(b.linked()->offset);
    EXPECT_NEAR(*b.linked()->offset, b.span({0, 3}).lower - frame, 1e-9);
    EXPECT_FALSE(b.c->syncing());
    EXPECT_FALSE(b.c->isFree());
    EXPECT_TRUE(b.c->controls()->isVisible());
    EXPECT_EQ(b.c->syncLap(), (LapKey{0, 3}));
}

TEST(OnboardCardSync, StartsHereFromTheKeyboardLeavesTheFocusOnThePlayButton) {
    Scripted b;
    b.make(std::optional<double>());
    b.settle();
    QApplication::setActiveWindow(b.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.window.get()));
    HeaderButton* starts = b.c->syncPanel()->startsHereButton();
    starts->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), starts);
    QTest::keyClick(starts, Qt::Key_Space);
    ASSERT_TRUE(b.linked()->offset);  // pressed: synchronised
    EXPECT_FALSE(b.c->syncPanel()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), b.c->controls()->playButton());
    EXPECT_FALSE(b.player().isPlaying());
}

TEST(OnboardCardSync, ResyncingShowsCancelAndTheAdjustmentMovesOneFrame) {
    Scripted b;
    b.make(std::optional<double>(100.0));
    b.settle();
    b.c->controls()->backButton()->click();
    EXPECT_NEAR(*b.linked()->offset, 100 + 1.0 / 30, 1e-12);
    b.c->controls()->forwardButton()->click();
    b.c->controls()->forwardButton()->click();
    EXPECT_NEAR(*b.linked()->offset, 100 - 1.0 / 30, 1e-12);
    EXPECT_TRUE(b.c->controls()->backButton()->autoRepeat());

    b.menuAction(OnboardRules::synchronize)->trigger();
    EXPECT_TRUE(b.c->syncing());
    EXPECT_TRUE(b.c->isFree());
    EXPECT_TRUE(b.c->syncPanel()->cancelButton()->isVisible());
    b.c->syncPanel()->cancelButton()->click();
    EXPECT_FALSE(b.c->syncing());
    EXPECT_TRUE(b.c->controls()->isVisible());
}

TEST(OnboardCardMenu, VideoActionsAndTheSessionsSection) {
    Scripted b(true, 2);
    b.make(std::optional<double>(3.0));
    EXPECT_TRUE(b.c->header()->lapLabel()->isVisible());
    EXPECT_EQ(b.c->header()->lapLabel()->text(), b.state->label(*b.c->lap()));
    const QStringList texts = b.menuTexts();
    ASSERT_GE(texts.size(), 6);
    EXPECT_EQ(texts[0], OnboardRules::sessionSection);
    EXPECT_EQ(texts[1],
              OnboardRules::sessionEntry(b.state->driver(0), b.state->date(0), b.state->time(0)));
    EXPECT_TRUE(b.menuAction(texts[1])->isChecked());

    b.menuAction(OnboardRules::showInFiles)->trigger();
    EXPECT_EQ(b.desktop->shownFiles, QList<QStringList>{{b.clip}});

    b.c->startSyncing();
    b.menuAction(texts[2])->trigger();  // the second session
    EXPECT_EQ(b.state->layout().card(b.c->cardId())->session, 1);
    EXPECT_FALSE(b.c->syncing());
    EXPECT_EQ(b.c->lap()->s, 1);
    EXPECT_FALSE(b.c->hasVideo());
    EXPECT_TRUE(b.menuAction(b.menuTexts()[2])->isChecked());

    b.state->layout().setSession(b.c->cardId(), 0);
    b.menuAction(OnboardRules::removeVideo)->trigger();
    EXPECT_EQ(b.linked(), std::nullopt);
    EXPECT_TRUE(QFile::exists(b.clip));
    EXPECT_EQ(b.c->body(), Body::prompt);
}

TEST(OnboardCardGauges, ThePopupSwitchesAndStoresTheWholeList) {
    Scripted b(false);  // a session without RPM
    b.make(std::optional<double>(3.0));
    b.c->header()->gaugeButton()->click();
    OnboardGaugeMenu* menu = b.c->gaugeMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(b.c->header()->gaugeButton()->isChecked());
    for (OnboardStat s : allOnboardStats)
        EXPECT_EQ(menu->box(s)->isChecked(), OnboardStatSet::standard().contains(s));
    EXPECT_FALSE(menu->box(OnboardStat::rpm)->isEnabled());
    EXPECT_TRUE(menu->box(OnboardStat::rpm)->isChecked());
    EXPECT_EQ(menu->box(OnboardStat::rpm)->toolTip(), OnboardRules::noRpm);
    EXPECT_EQ(menu->box(OnboardStat::speed)->toolTip(), QString());

    menu->box(OnboardStat::brake)->click();
    EXPECT_EQ(b.state->layout().card(b.c->cardId())->stats,
              (QStringList{"speed", "rpm", "brake", "g", "map", "lap"}));
    for (OnboardStat s : {OnboardStat::speed, OnboardStat::rpm, OnboardStat::brake, OnboardStat::g,
                          OnboardStat::map, OnboardStat::lap})
        menu->box(s)->setChecked(false);
    EXPECT_EQ(b.state->layout().card(b.c->cardId())->stats, QStringList{});
    EXPECT_TRUE(b.c->shownStats().isEmpty());
    EXPECT_FALSE(b.c->overlay());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(spinFor([&] { return b.c->gaugeMenu() == nullptr; }));
    EXPECT_FALSE(b.c->header()->gaugeButton()->isChecked());
}

TEST(OnboardCardSound, TheSettingMutesEveryLoadAndThePlayerAtOnce) {
    Scripted b;
    b.make(std::optional<double>(3.0));
    EXPECT_FALSE(b.backend->isMuted);
    b.c->header()->soundButton()->click();
    EXPECT_EQ(b.settings->flag(OnboardCard::mutedKey), true);
    EXPECT_TRUE(b.backend->isMuted);
    EXPECT_EQ(b.c->header()->soundButton()->toolTip(), OnboardRules::soundOn);
    EXPECT_EQ(b.c->header()->soundButton()->symbol(), QStringLiteral("speaker.slash"));
    // A second card starts muted.
    Scripted other;
    other.settings->setValue(OnboardCard::mutedKey, true);
    other.make(std::optional<double>(3.0));
    EXPECT_TRUE(other.backend->isMuted);
}

TEST(OnboardCardAttach, TheChooserLinksAFileWithoutOffset) {
    Scripted b;
    b.make();
    b.chooser->answer = b.clip;
    b.c->emptyBody()->button()->click();
    ASSERT_TRUE(spinFor([&] { return b.linked().has_value(); }));
    EXPECT_EQ(b.linked()->path, b.clip);
    EXPECT_EQ(b.linked()->offset, std::nullopt);
    EXPECT_EQ(b.backend->probed, QStringList{b.clip});
    ASSERT_TRUE(spinFor([&] { return b.c->body() == Body::picture; }));
    EXPECT_TRUE(b.c->syncPanel()->isVisible());
    // Cancelled: nothing changes.
    b.chooser->answer.reset();
    b.c->choose();
    QCoreApplication::processEvents();
    EXPECT_EQ(b.chooser->asked, 2);
    EXPECT_EQ(b.linked()->path, b.clip);
}

TEST(OnboardCardAttach, ARefusedFileSaysSoAndStoresNothing) {
    Scripted b;
    b.make();
    b.backend->probeAnswer.reset();
    const QString text = b.file(QStringLiteral("volta3.txt"), "volta 3");
    b.chooser->answer = text;
    b.c->emptyBody()->button()->click();
    ASSERT_TRUE(spinFor([&] { return b.c->error().has_value(); }));
    EXPECT_EQ(b.c->emptyBody()->message()->text(),
              QStringLiteral("O computador não conseguiu abrir volta3.txt como vídeo."));
    EXPECT_EQ(b.linked(), std::nullopt);
}

TEST(OnboardCardAttach, APathThatIsNotARegularFileIsRefusedWithWhatItIsAndNeverRead) {
    Scripted b;
    b.make();
    const QString folder = b.dir.filePath(QStringLiteral("GoPro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = b.dir.filePath(QStringLiteral("canal.mp4"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        QString text;
    } rows[] = {
        {folder, QStringLiteral("GoPro é uma pasta. Escolha um arquivo de vídeo dentro dela.")},
        {fifo, QStringLiteral("canal.mp4 não é um arquivo comum (é um dispositivo, um canal ou um "
                              "soquete). Escolha um arquivo de vídeo.")},
    };
    for (const auto& r : rows) {
        b.chooser->answer = r.path;
        b.c->emptyBody()->button()->click();
        ASSERT_TRUE(spinFor([&] { return b.c->error() == r.text; })) << r.path.toStdString();
        EXPECT_EQ(b.c->emptyBody()->message()->text(), r.text);
        EXPECT_EQ(b.linked(), std::nullopt);
    }
    // Neither was ever given to the player to read.
    EXPECT_TRUE(b.backend->probed.isEmpty());
    // A video afterwards clears the refusal.
    b.chooser->answer = b.clip;
    b.c->emptyBody()->button()->click();
    ASSERT_TRUE(spinFor([&] { return b.linked().has_value(); }));
    EXPECT_EQ(b.c->error(), std::nullopt);
}

TEST(OnboardCardAttach, AReusedFileNameDoesNotCarryTheSync) {
    Scripted b;
    // Another camera file under the same name, of another size, while the old one is there.
    const QString reused = b.file(QStringLiteral("cartao2/onboard.mp4"), "another recording");
    b.make(std::optional<double>(42.0));
    b.chooser->answer = reused;
    b.menuAction(OnboardRules::replaceVideo)->trigger();
    ASSERT_TRUE(spinFor([&] { return b.linked()->path == reused; }));
    EXPECT_EQ(b.linked()->offset, std::nullopt);
    EXPECT_TRUE(b.c->isFree());
    // A copy of the same file (same size) keeps it.
    b.link(b.clip, 42.0);
    const QString copy = b.file(QStringLiteral("copia/onboard.mp4"), "not really a video");
    b.chooser->answer = copy;
    b.menuAction(OnboardRules::replaceVideo)->trigger();
    ASSERT_TRUE(spinFor([&] { return b.linked()->path == copy; }));
    EXPECT_EQ(b.linked()->offset, 42.0);
}

TEST(OnboardCardAttach, ADropLinksTheFirstLocalFile) {
    Scripted b;
    b.make();
    const QString second = b.file(QStringLiteral("videos/outro.mp4"));
    EXPECT_TRUE(drop(b.c, {QUrl::fromLocalFile(b.clip), QUrl::fromLocalFile(second)}));
    ASSERT_TRUE(spinFor([&] { return b.linked().has_value(); }));
    EXPECT_EQ(b.linked()->path, b.clip);
    EXPECT_EQ(b.backend->probed, QStringList{b.clip});
    // A drag of a web address is not taken.
    EXPECT_FALSE(drop(b.c, {QUrl(QStringLiteral("https://example.com/v.mp4"))}));
}

TEST(OnboardCardAttach, NothingHappensWithoutALap) {
    Scripted b;
    b.state->remove(0);
    b.make();
    EXPECT_EQ(b.c->lap(), std::nullopt);
    drop(b.c, {QUrl::fromLocalFile(b.clip)});
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.backend->probed.isEmpty());
    EXPECT_EQ(b.c->error(), std::nullopt);
}

// The visible controls among `widgets`, with their rectangles in `in`'s coordinates.
std::vector<std::pair<QWidget*, QRect>> placed(const std::vector<QWidget*>& widgets, QWidget* in) {
    std::vector<std::pair<QWidget*, QRect>> out;
    for (QWidget* w : widgets) {
        if (w && w->isVisible()) out.emplace_back(w, QRect(w->mapTo(in, QPoint(0, 0)), w->size()));
    }
    return out;
}

TEST(OnboardCardNarrow, EveryControlStaysWholeAndApartAtTheSizesTheBoardGives) {
    // From the board's smallest card up: free (with and without "Cancelar") and synchronised.
    const QSize sizes[] = {{150, 100}, {150, 200}, {180, 300}, {220, 260}, {300, 330}, {640, 560}};
    enum class Mode { free, resync, synced };
    for (const Mode mode : {Mode::free, Mode::resync, Mode::synced}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message()
                         << int(mode) << " " << size.width() << "×" << size.height());
            Scripted b;
            const LapSpan span = b.span(b.reference());
            if (mode == Mode::free)
                b.make(std::optional<double>());
            else
                b.make(std::optional<double>(span.lower - 20));
            b.settle();
            if (mode == Mode::resync) b.c->startSyncing();
            b.window->layout()->removeWidget(b.c);
            b.c->setGeometry(QRect(QPoint(0, 0), size));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();

            OnboardHeader* h = b.c->header();
            const auto header = placed({h->titleLabel(), h->lapLabel(), h->gaugeButton(),
                                        h->soundButton(), h->menuButton()},
                                       b.c);
            OnboardSyncPanel* p = b.c->syncPanel();
            OnboardControls* k = b.c->controls();
            QWidget* page = b.c->view()->parentWidget();
            const auto body =
                placed({b.c->view(), p->slider(), p->playButton(), p->clockLabel(),
                        p->previousButton(), p->nextButton(), p->instruction(), p->lapPicker(),
                        p->startsHereButton(), p->cancelButton(), k->playButton(), k->lapTime(),
                        k->adjustLabel(), k->backButton(), k->forwardButton()},
                       page);
            ASSERT_GE(body.size(), 4u);
            // The picture's page is as wide as the card's inside, and scrolls when it is taller.
            EXPECT_LE(page->width(), size.width() - 16);
            for (const auto& [w, r] : header) {
                const char* name = w->metaObject()->className();
                EXPECT_GE(r.left(), 0) << name;
                EXPECT_LE(r.right(), size.width() - 1) << name;
            }
            for (const auto& set : {header, body}) {
                for (std::size_t i = 0; i < set.size(); ++i) {
                    for (std::size_t j = i + 1; j < set.size(); ++j)
                        EXPECT_FALSE(set[i].second.intersects(set[j].second))
                            << set[i].first->metaObject()->className() << " over "
                            << set[j].first->metaObject()->className();
                }
            }
            for (const auto& [w, r] : body) {
                EXPECT_TRUE(page->rect().contains(r)) << w->metaObject()->className();
                // Whole: a control is never given less than it needs.
                if (w != b.c->view() && w != p->instruction() && w != p->lapPicker() &&
                    w != p->slider())
                    EXPECT_GE(r.width(), w->minimumWidth() > 0 ? w->minimumWidth()
                                                               : w->minimumSizeHint().width())
                        << w->metaObject()->className();
            }
            // The title shows whole, or cut with "…" by its own label (never a clipped "On").
            EXPECT_GE(h->titleLabel()->width(), 12);
            // The gauge and sound buttons are in the header or folded into the menu.
            const QStringList menu = b.menuTexts();
            EXPECT_EQ(h->folded(), !h->gaugeButton()->isVisible());
            EXPECT_EQ(menu.contains(OnboardRules::gaugesEntry), h->folded());
            if (mode == Mode::resync) EXPECT_TRUE(p->cancelButton()->isVisible());
        }
    }
}

// Beside two other cards the onboard card is narrow: its title keeps its room before the gauge
// and sound buttons do, which fold into the card menu first; only a card too narrow for the title
// beside the menu cuts it.
TEST(OnboardCardNarrow, TheTitleIsWholeBeforeTheHeaderButtonsShow) {
    Scripted b;
    b.make(std::optional<double>(b.span(b.reference()).lower - 20));
    b.settle();
    b.window->layout()->removeWidget(b.c);
    OnboardHeader* h = b.c->header();
    bool folded = false, shown = false;
    for (int width = 150; width <= 480; width += 2) {
        SCOPED_TRACE(width);
        b.c->setGeometry(QRect(0, 0, width, 330));
        QCoreApplication::processEvents();
        const bool whole = h->titleLabel()->width() >= h->titleLabel()->sizeHint().width();
        if (!h->folded()) EXPECT_TRUE(whole) << "buttons shown beside a cut title";
        EXPECT_EQ(h->folded(), !h->gaugeButton()->isVisible());
        folded = folded || h->folded();
        shown = shown || !h->folded();
    }
    // The widths span the buttons folded and in the header.
    EXPECT_TRUE(folded);
    EXPECT_TRUE(shown);
}

// Re-synchronising on a card of every width the board may give it: each control of the panel is
// whole and lies where the card can scroll to it ("Cancelar" included); a card narrower than the
// panel's buttons scrolls sideways, with its bar.
TEST(OnboardCardNarrow, EveryControlOfTheSyncPanelCanBeScrolledToAtEveryWidth) {
    Scripted b;
    b.make(std::optional<double>(b.span(b.reference()).lower - 20));
    b.settle();
    b.c->startSyncing();
    b.window->layout()->removeWidget(b.c);
    auto* scroll = b.c->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    OnboardSyncPanel* p = b.c->syncPanel();
    for (int width = 120; width <= 360; ++width) {
        SCOPED_TRACE(width);
        b.c->setGeometry(QRect(0, 0, width, 240));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(p->cancelButton()->isVisible());
        QWidget* body = scroll->widget();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 p->slider(), p->playButton(), p->previousButton(), p->nextButton(), p->lapPicker(),
                 p->startsHereButton(), p->cancelButton()}) {
            if (!w->isVisible()) continue;
            const QRect r(w->mapTo(body, QPoint(0, 0)), w->size());
            EXPECT_TRUE(body->rect().contains(r)) << w->metaObject()->className();
        }
        for (HeaderButton* button : {p->startsHereButton(), p->cancelButton()})
            EXPECT_GE(button->width(), button->minimumWidth());
        const QSize seen = scroll->viewport()->size();
        const int across = body->width() - seen.width();
        if (across > 0) {
            EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_GE(scroll->horizontalScrollBar()->maximum(), across);
        }
        const int down = body->height() - seen.height();
        if (down > 0) {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
            EXPECT_GE(scroll->verticalScrollBar()->maximum(), down);
        }
    }
}

// The picture fills the card keeping its ratio: the whole width where the card is tall enough or
// where its rows do not show under even the least picture (the card scrolls to them anyway);
// else as tall as the rows leave room for, the rows whole under it.
TEST(OnboardCardNarrow, ThePictureFillsTheCardKeepingItsRatio) {
    struct Case {
        QSize size;
        bool synced;
    } cases[] = {{{220, 260}, false}, {{180, 300}, false}, {{300, 200}, true},
                 {{640, 560}, false}, {{900, 360}, true},  {{900, 330}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "×" << c.size.height()
                                        << (c.synced ? " synced" : " free"));
        Scripted b;
        if (c.synced)
            b.make(std::optional<double>(b.span(b.reference()).lower - 20));
        else
            b.make(std::optional<double>());
        b.settle();
        b.window->layout()->removeWidget(b.c);
        b.c->setGeometry(QRect(QPoint(0, 0), c.size));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        auto* scroll = b.c->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        VideoView* view = b.c->view();
        const QRectF picture = view->pictureRect();
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_NEAR(picture.width() / picture.height(), view->aspect(), 0.02);
        const int inner = scroll->viewport()->width();
        const bool wide = picture.width() >= inner - 1;
        const bool scrolls = scroll->widget()->height() > scroll->viewport()->height();
        // Narrower than the card only where it is as tall as the rows leave room for.
        if (!wide) EXPECT_FALSE(scrolls) << picture.width() << " of " << inner;
        EXPECT_LE(picture.height(), scroll->viewport()->height());
    }
}

// A card without a video shows its message and button without scrolling wherever they fit: the
// picture's page, hidden behind the message, does not make the card as tall as itself. Where
// they do not fit, the card scrolls to the button, sideways too where the card is narrower.
TEST(OnboardCardNarrow, TheMessageOfACardWithoutVideoScrollsOnlyWhereItDoesNotFit) {
    const struct {
        QSize size;
        bool fits;
    } cases[] = {{{260, 190}, true}, {{300, 200}, true}, {{640, 560}, true}, {{150, 90}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "×" << c.size.height());
        Scripted b;
        b.make();
        b.window->layout()->removeWidget(b.c);
        b.c->setGeometry(QRect(QPoint(0, 0), c.size));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(b.c->emptyBody()->isVisible());
        auto* scroll = b.c->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QWidget* body = scroll->widget();
        HeaderButton* button = b.c->emptyBody()->button();
        const QRect at(button->mapTo(body, QPoint(0, 0)), button->size());
        EXPECT_TRUE(body->rect().contains(at));
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), !c.fits);
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(),
                  body->width() > scroll->viewport()->width());
        if (c.fits) {
            EXPECT_LE(body->height(), scroll->viewport()->height());
            EXPECT_TRUE(scroll->viewport()->rect().contains(
                QRect(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size())));
        }
    }
}

TEST(OnboardCardNarrow, FoldedGaugeAndSoundEntriesDoWhatTheButtonsDo) {
    Scripted b;
    b.make(std::optional<double>(3.0));
    b.settle();
    b.window->layout()->removeWidget(b.c);
    b.c->setGeometry(0, 0, 150, 300);
    QCoreApplication::processEvents();
    ASSERT_TRUE(b.c->header()->folded());
    const bool muted = b.c->muted();
    b.menuAction(muted ? OnboardRules::soundOn : OnboardRules::soundOff)->trigger();
    EXPECT_EQ(b.c->muted(), !muted);
    b.menuAction(OnboardRules::gaugesEntry)->trigger();
    ASSERT_TRUE(b.c->gaugeMenu());
    b.c->gaugeMenu()->close();
    // Wide again: the buttons come back.
    b.c->setGeometry(0, 0, 400, 400);
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.c->header()->folded());
    EXPECT_TRUE(b.c->header()->gaugeButton()->isVisible());
    EXPECT_FALSE(b.menuTexts().contains(OnboardRules::gaugesEntry));
}

TEST(OnboardCardsTogether, SyncedPlaybackPausesTheOthersAndThePointerTakesTheSpaceBar) {
    Scripted b;
    const LapSpan span = b.span(b.reference());
    b.make(std::optional<double>(span.lower - 20));
    OnboardCard* first = b.c;
    ScriptedBackend* firstBackend = b.backend;
    EXPECT_EQ(b.state->spaceCard(), first->cardId());  // the first shown takes it

    b.state->layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    OnboardCard* second = b.make(std::nullopt, true, b.cardId());
    ASSERT_NE(second->cardId(), first->cardId());
    EXPECT_EQ(b.state->spaceCard(), first->cardId());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(second, &enter);
    EXPECT_EQ(b.state->spaceCard(), second->cardId());

    // Free playback on the first leaves the second alone; synced playback on the second pauses
    // the first.
    first->startSyncing();
    first->togglePlay();
    ASSERT_TRUE(first->player().isPlaying());
    EXPECT_EQ(b.state->playingCard(), std::nullopt);
    second->togglePlay();
    EXPECT_TRUE(second->player().isPlaying());
    EXPECT_EQ(b.state->playingCard(), second->cardId());
    EXPECT_FALSE(first->player().isPlaying());
    EXPECT_EQ(firstBackend->playing, false);

    // The card holding the space bar goes away: the other takes it.
    delete second;
    EXPECT_EQ(b.state->spaceCard(), first->cardId());
    EXPECT_EQ(b.state->playingCard(), std::nullopt);
}

TEST(OnboardCardSpace, TheSpaceBarTogglesOnlyInTheCardsWindow) {
    Scripted b;
    const LapSpan span = b.span(b.reference());
    b.make(std::optional<double>(span.lower - 20));
    b.settle();
    ASSERT_EQ(b.state->spaceCard(), b.c->cardId());
    QTest::keyClick(b.c, Qt::Key_Space);
    EXPECT_EQ(b.c->spaces(), 1);
    EXPECT_TRUE(b.player().isPlaying());
    QTest::keyClick(b.c, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(b.c->spaces(), 1);
    // Held: the repeats are eaten without toggling.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    EXPECT_TRUE(QCoreApplication::sendEvent(b.c, &repeat));
    EXPECT_EQ(b.c->spaces(), 1);
    QTest::keyClick(b.c, Qt::Key_Space, Qt::KeypadModifier);
    EXPECT_EQ(b.c->spaces(), 2);
    EXPECT_FALSE(b.player().isPlaying());

    // A line edit of the main window gets its space.
    auto* edit = new QLineEdit(b.window.get());
    b.window->layout()->addWidget(edit);
    edit->show();
    QTest::keyClicks(edit, QStringLiteral("a b"));
    EXPECT_EQ(edit->text(), QStringLiteral("a b"));
    EXPECT_EQ(b.c->spaces(), 2);

    // Another window: its check box gets the space.
    QWidget other;
    auto* box = new QCheckBox(QStringLiteral("Opção"), &other);
    other.show();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(b.c->spaces(), 2);
}

TEST(OnboardCardSpace, AModalDialogGetsItsSpace) {
    Scripted b;
    b.make(std::optional<double>(3.0));
    QDialog dialog(b.window.get());
    auto* edit = new QLineEdit(&dialog);
    auto* box = new QCheckBox(QStringLiteral("Opção"), &dialog);
    box->move(0, 40);
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QApplication::activeModalWidget() == &dialog);
    QTest::keyClicks(edit, QStringLiteral("x y"));
    EXPECT_EQ(edit->text(), QStringLiteral("x y"));
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    // Even a key sent to the card's window while the dialog is open passes.
    QTest::keyClick(b.c, Qt::Key_Space);
    EXPECT_EQ(b.c->spaces(), 0);
    dialog.close();
}

TEST(OnboardCardSpace, AMissingFileStillTakesTheSpaceBarAndNothingPlays) {
    Scripted b;
    b.link(b.dir.filePath(QStringLiteral("gone.mp4")), 3.0);
    b.make();
    ASSERT_EQ(b.c->body(), Body::missing);
    QTest::keyClick(b.c, Qt::Key_Space);
    EXPECT_EQ(b.c->spaces(), 1);
    EXPECT_FALSE(b.player().isPlaying());
    // Without any video the key passes.
    b.c->removeVideo();
    ASSERT_FALSE(b.c->hasVideo());
    QTest::keyClick(b.c, Qt::Key_Space);
    EXPECT_EQ(b.c->spaces(), 1);
}

}  // namespace
