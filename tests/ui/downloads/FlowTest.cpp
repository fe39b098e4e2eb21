// Downloads driven through the real screen on the demo graph's simulated dash (fake clock) and on
// the simulated dash served over loopback to the real AiM client: "Baixar novas" fills the day
// folders and ends in "Tudo baixado"; a failed transfer shows "Erro" and "Tentar de novo" fetches
// it; "Cancelar" leaves the unfinished rows "Nova"; the button downloads only the marked rows it
// shows and says how many marks are elsewhere.
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

#include "Screen.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "bridge/Nucleo.h"
#include "cloud/CloudError.h"
#include "dash/AiMDashClient.h"
#include "dash/MockDashEngine.h"
#include "dash/MockDashServer.h"
#include "database/LocalDatabase.h"
#include "downloads/ErrorText.h"

using namespace zavora;
using namespace zavora::test;

namespace {

QString dayFolder(const QString& root, const DeviceInfo& info, const DashSession& s) {
    return root + QStringLiteral("/MyChron - ") + info.displayName() + u'/' + s.dayFolder();
}

void expectStoredInDayFolders(const QString& root, const DeviceInfo& info) {
    for (const MockSessionSpec& spec : MockDashData::sessions()) {
        const QString day = dayFolder(root, info, spec.session);
        EXPECT_TRUE(QFileInfo::exists(day + u'/' + spec.session.fileName))
            << day.toStdString() << " " << spec.session.fileName.toStdString();
        EXPECT_TRUE(QFileInfo::exists(day + u'/' +
                                      QFileInfo(spec.session.fileName).completeBaseName() +
                                      QStringLiteral(".xrk")));
    }
}

}  // namespace

TEST(DownloadFlow, DownloadNewTurnsEveryRowDownloadedAndTheButtonAllDone) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    EXPECT_EQ(s.statuses().size(), 4);
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Nova")) << st.toStdString();
    EXPECT_EQ(s.button()->text(), "Baixar novas");
    ASSERT_TRUE(s.button()->isEnabled());

    s.click(s.button());
    EXPECT_TRUE(store->isDownloading());
    EXPECT_TRUE(s.view()->cancelButton()->isVisible());
    bool sawProgress = false, sawQueued = false;
    ASSERT_TRUE(runUntil(clock, [&] {
        sawProgress = sawProgress || s.button()->text().startsWith("Baixando ");
        for (const QString& st : s.statuses()) sawQueued = sawQueued || st.endsWith("=Na fila");
        return !store->isDownloading();
    }));
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(sawQueued);
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Baixada")) << st.toStdString();
    EXPECT_EQ(s.button()->text(), "Tudo baixado");
    EXPECT_FALSE(s.button()->isEnabled());
    EXPECT_EQ(s.button()->state().opacity, 1.0);
    EXPECT_FALSE(s.view()->cancelButton()->isVisible());
    expectStoredInDayFolders(home.root, MockDashData::device());
}

// The download button is off while its run goes and once all is downloaded: the keyboard that
// pressed it goes on to the sessions table, where the run shows row by row, not to the next
// control ("Somente novas", whose next Space would filter the table), and stays there.
TEST(DownloadFlow, TheDownloadPressedByKeyboardLeavesTheFocusOnTheTable) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    QApplication::setActiveWindow(&s.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    ASSERT_TRUE(s.button()->isEnabled());
    s.button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.button(), Qt::Key_Space);
    spin();
    ASSERT_TRUE(store->isDownloading());
    const auto focused = [] {
        QWidget* f = QApplication::focusWidget();
        return std::string(f ? f->metaObject()->className() : "none");
    };
    EXPECT_EQ(QApplication::focusWidget(), s.table()) << focused();
    ASSERT_TRUE(runUntil(clock, [&] { return !store->isDownloading(); }));
    spin();
    EXPECT_EQ(s.button()->text(), "Tudo baixado");
    EXPECT_EQ(QApplication::focusWidget(), s.table()) << focused();
}

TEST(DownloadFlow, OnLoopbackTheRealClientFillsTheDayFolders) {
    auto engine =
        std::make_shared<MockDashEngine>(MockDashData::sessions(), MockDashData::discoveryReply());
    MockDashServer server(engine);
    QCoro::Task<void> starting = server.start(5);
    ASSERT_TRUE(runReal([&] { return starting.isReady(); }));
    auto client = std::make_shared<AiMDashClient>(server.clientConfig(10));

    Home home;
    DownloadsStore::Options o;
    o.clock = &Clock::system();
    o.desktopFiles = home.trash;
    {
        DownloadsStore store(SessionStorage(home.root), {client}, o, nullptr);
        store.refreshOnOpen = false;
        QCoro::Task<> listing = store.refresh();
        ASSERT_TRUE(runReal([&] { return listing.isReady(); }));
        ASSERT_EQ(store.devices().size(), 1);
        Screen s(store, *home.settings);
        ASSERT_EQ(s.statuses().size(), 4);
        EXPECT_EQ(s.button()->text(), "Baixar novas");
        s.click(s.button());
        ASSERT_TRUE(runReal([&] { return !store.isDownloading(); }));
        for (const QString& st : s.statuses())
            EXPECT_TRUE(st.endsWith("=Baixada")) << st.toStdString();
        EXPECT_EQ(s.button()->text(), "Tudo baixado");
        expectStoredInDayFolders(home.root, store.devices().first().info);
    }
    server.stop();
}

TEST(DownloadFlow, AFailedTransferShowsErrorAndRetryFetchesIt) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock, 0);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    dash->failNextDownloads(1);
    s.click(s.button());
    ASSERT_TRUE(runUntil(clock, [&] { return !store->isDownloading(); }));
    int failed = -1;
    for (int r = 0; r < s.model()->rowCount(); ++r)
        if (s.model()->index(r, SessionsModel::statusColumn()).data().toString() == "Erro")
            failed = r;
    ASSERT_GE(failed, 0) << s.statuses().join(' ').toStdString();
    const QModelIndex status = s.model()->index(failed, SessionsModel::statusColumn());
    const std::optional<SessionRow> stored = store->row(s.model()->rowID(failed));
    ASSERT_TRUE(stored && stored->error);
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), plainTip(*stored->error));
    EXPECT_EQ(s.button()->text(), "Baixar novas");

    // During a run the retry button is there but does nothing.
    const QRect retry =
        SessionRowDelegate::retryRect(s.cell(failed, SessionsModel::statusColumn()));
    store->setIsDownloading(true);
    spin();
    EXPECT_FALSE(status.data(SessionsModel::CanRetryRole).toBool());
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, retry.center());
    spin();
    store->setIsDownloading(false);
    spin();
    EXPECT_EQ(status.data().toString(), "Erro");
    EXPECT_TRUE(status.data(SessionsModel::CanRetryRole).toBool());

    QSignalSpy runs(store.get(), &DownloadsStore::isDownloadingChanged);
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, retry.center());
    ASSERT_TRUE(runUntil(clock, [&] { return runs.count() >= 2 && !store->isDownloading(); }));
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Baixada")) << st.toStdString();
    EXPECT_EQ(s.button()->text(), "Tudo baixado");
}

TEST(DownloadFlow, CancelLeavesTheUnfinishedRowsNew) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock, 0.08);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    s.click(s.button());
    // Wait until one session is stored and another is on its way.
    ASSERT_TRUE(runUntil(clock, [&] {
        const QStringList st = s.statuses();
        const bool one = std::any_of(st.cbegin(), st.cend(),
                                     [](const QString& x) { return x.endsWith("=Baixada"); });
        const bool moving =
            std::any_of(st.cbegin(), st.cend(), [](const QString& x) { return x.endsWith('%'); });
        return one && moving;
    }));
    ASSERT_TRUE(s.view()->cancelButton()->isVisible());
    EXPECT_EQ(s.view()->cancelButton()->toolTip(),
              "Parar o download (o que faltou continua \"Nova\")");
    s.click(s.view()->cancelButton());
    ASSERT_TRUE(runUntil(clock, [&] { return !store->isDownloading(); }));
    int downloaded = 0, fresh = 0;
    for (const QString& st : s.statuses()) {
        if (st.endsWith("=Baixada")) ++downloaded;
        if (st.endsWith("=Nova")) ++fresh;
    }
    EXPECT_GE(downloaded, 1);
    EXPECT_GE(fresh, 1);
    EXPECT_EQ(downloaded + fresh, 4) << s.statuses().join(' ').toStdString();
    EXPECT_FALSE(s.view()->cancelButton()->isVisible());
    EXPECT_EQ(s.button()->text(), "Baixar novas");
}

TEST(DownloadFlow, TheButtonActsOnlyOnTheMarkedRowsItShowsAndSaysWhenMarksAreElsewhere) {
    Home home;
    FakeClock clock;
    DeviceInfo other = MockDashData::device();
    other.serial = 4242;
    other.name = QStringLiteral("Outro");
    auto first = demoDash(clock, 0);
    auto second = demoDash(clock, 0, other);
    auto store = openStore(home, clock, {first, second});
    list(*store, clock);
    ASSERT_EQ(store->devices().size(), 2);
    Screen s(*store, *home.settings);
    const QString firstID = store->devices()[0].id();
    const QString secondID = store->devices()[1].id();

    // A row marked on the first device, shown.
    ASSERT_EQ(s.sidebar()->selectedID(), firstID);
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {},
                      s.cell(0, SessionsModel::checkColumn).center());
    spin();
    const QString markedElsewhere = store->selectedSessionIDs().value(0);
    EXPECT_EQ(s.button()->text(), "Baixar 1 selecionada");
    EXPECT_FALSE(s.view()->hiddenMarksLabel()->isVisible());

    // The second device shown: the first device's mark no longer counts, and the screen says so.
    s.click(s.sidebar()->deviceCard(secondID));
    EXPECT_EQ(s.sidebar()->selectedID(), secondID);
    for (const SessionRow& r : s.view()->rows()) EXPECT_EQ(r.deviceID, secondID);
    EXPECT_EQ(s.button()->text(), "Baixar novas");
    EXPECT_TRUE(s.view()->hiddenMarksLabel()->isVisible());
    EXPECT_EQ(s.view()->hiddenMarksLabel()->text(),
              "1 sessão marcada fora desta lista não entra no download.");
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {},
                      s.cell(1, SessionsModel::checkColumn).center());
    spin();
    const QString markedHere = s.model()->rowID(1);
    EXPECT_EQ(s.button()->text(), "Baixar 1 selecionada");

    s.click(s.button());
    ASSERT_TRUE(runUntil(clock, [&] { return !store->isDownloading(); }));
    for (const SessionRow& r : store->sessions()) {
        const bool expected = r.id() == markedHere;
        EXPECT_EQ(r.status == SessionStatus::downloaded, expected) << r.id().toStdString();
    }
    // The other device's mark is still there, its row still new.
    EXPECT_EQ(store->selectedSessionIDs(), QStringList{markedElsewhere});
    EXPECT_EQ(s.button()->text(), "Baixar novas");
}

TEST(DownloadFlow, ChoosingADayNarrowsTheTableAndTheFiltersFollowTheStore) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock, 0);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    const QList<DayRow*> rows = s.sidebar()->dayRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), "Todos os dias");
    EXPECT_TRUE(rows[0]->isSelected());
    EXPECT_EQ(rows[1]->text(), store->sessions()[0].session.date + " · 4 sessões");
    s.click(rows[1]);
    EXPECT_TRUE(s.sidebar()->dayRows()[1]->isSelected());
    EXPECT_FALSE(s.sidebar()->dayRows()[0]->isSelected());
    EXPECT_EQ(s.model()->rowCount(), 4);

    // "Somente novas": downloaded rows leave the table, the button still counts the store.
    QSet<QString> one{store->sessions()[0].id()};
    QCoro::Task<DownloadRunSummary> run = store->download(one);
    ASSERT_TRUE(runUntil(clock, [&] { return run.isReady(); }));
    s.click(s.view()->onlyNewBox());
    EXPECT_TRUE(store->onlyNew());
    EXPECT_EQ(s.model()->rowCount(), 3);
    EXPECT_EQ(s.sidebar()->dayRows()[1]->text(),
              store->sessions()[0].session.date + " · 3 sessões");
    s.click(s.view()->validLapsBox());
    EXPECT_TRUE(store->onlyValidLaps());
    EXPECT_TRUE(s.view()->validLapsBox()->isChecked());
    store->setOnlyNew(false);
    spin();
    EXPECT_FALSE(s.view()->onlyNewBox()->isChecked());
    EXPECT_EQ(s.model()->rowCount(), 4);
}

// A second copy of the program opened the library after this one took it: downloads there fail,
// and each row says why in words the user knows, not in the core's debugging text.
TEST(DownloadFlow, ALibraryHeldByAnotherCopySaysSoOnEveryRow) {
    Home home;
    FakeClock clock;
    auto dash = demoDash(clock, 0);
    // A library this program made before, closed again.
    openStore(home, clock, {dash}).reset();
    LocalDatabase::close(home.root);
    // The other copy's hold on it: the lock the first opener takes.
    const QByteArray lock = QFile::encodeName(home.root + QStringLiteral("/banco/banco.trava"));
    const int held = ::open(lock.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto store = openStore(home, clock, {dash});
    list(*store, clock);
    Screen s(*store, *home.settings);
    s.click(s.button());
    ASSERT_TRUE(runUntil(clock, [&] { return !store->isDownloading(); }));
    ASSERT_EQ(s.model()->rowCount(), 4);
    for (int r = 0; r < s.model()->rowCount(); ++r) {
        const QModelIndex status = s.model()->index(r, SessionsModel::statusColumn());
        EXPECT_EQ(status.data().toString(), "Erro") << r;
        EXPECT_EQ(status.data(SessionsModel::ErrorRole).toString(), libraryInUseText) << r;
    }
    store.reset();
    LocalDatabase::close(home.root);
    ::close(held);
}

// The same refusal reaches this side in three forms (the record database's failure, the account
// module's text, a cloud failure); each reads as the one sentence, and other texts pass as they
// are.
TEST(DownloadFlow, TheLibraryInUseReadsAsOneSentenceInEveryFormTheCoreGivesIt) {
    const QString core = QStringLiteral("banco em uso por outro processo: aberto somente para leitura");
    const QString account = QStringLiteral("banco local: Disco(\"") + core + QStringLiteral("\")");
    struct Case {
        QString shown;
        QString expected;
        const char* why;
    } cases[] = {
        {errorText(LocalDatabase::Failure(3, core)), libraryInUseText, "record database"},
        {errorText(std::runtime_error(account.toStdString())), libraryInUseText, "account text"},
        {CloudError::from(Nucleo::Failure(7, 10, account)).message(), libraryInUseText, "cloud"},
        {errorText(LocalDatabase::Failure(3, QStringLiteral("disco cheio"))),
         QStringLiteral("banco local (3): disco cheio"), "another disk failure"},
        {userText(QStringLiteral("sem conexão")), QStringLiteral("sem conexão"), "any other text"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.why;
}
