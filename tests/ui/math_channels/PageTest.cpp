// The math-channel page through its real widgets, over the staged fixture library: import of our
// own ".ajmc" files through a scripted chooser, the editor's live checks and Ctrl+S, a rename
// followed by the categories and the saved analysis views, removal and the deleted bin, the
// search, and the sample reads (newest generation only, one at a time, a cache by file state).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

#include "EventLoop.h"
#include "LibraryFixture.h"
#include "ZavoraUI/channelgroups/ChannelGroups.h"
#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/database/channels/AjmcImport.h"
#include "ZavoraUI/database/channels/ChannelPanel.h"
#include "ZavoraUI/database/channels/MathChannelsPage.h"
#include "ZavoraUI/database/channels/SampleSessions.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "math/MathEngine.h"
#include "session/XRKReader.h"
#include "support/Settings.h"

namespace zavora {
namespace {

void spin(int rounds = 3) { velmora_test::spin(rounds); }
using velmora_test::waitUntil;

void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    spin(1);
}

struct Page : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.path() + "/Zavora";
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisLayout> layout;
    std::shared_ptr<ScriptedMathFileChooser> chooser = std::make_shared<ScriptedMathFileChooser>();
    std::unique_ptr<MathChannelsPage> page;
    bool staged = true;

    void SetUp() override {
        dbfixture::buildStaged(root);
        open();
    }
    void TearDown() override { close(); }
    void open() {
        settings = std::make_unique<Settings>(dir.path() + "/velmora.conf");
        store = dbfixture::openStore(root);
        layout = std::make_unique<AnalysisLayout>(*settings);
        page = std::make_unique<MathChannelsPage>(*store, *settings, layout.get(), chooser);
        page->resize(1200, 760);
        page->show();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(waitUntil([&] { return page->samples().appliedRevision().has_value(); }));
        spin();
    }
    void close() {
        page.reset();
        layout.reset();
        store.reset();
        settings.reset();
        spin();
        LocalDatabase::close(root);
    }
    void reopen() {
        close();
        open();
    }
    SessionDatabase& db() { return store->database(); }
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    QString import(const std::optional<QString>& path) {
        chooser->next = path;
        const int asked = chooser->asked;
        int changes = 0;
        const auto watch = QObject::connect(page.get(), &MathChannelsPage::stateChanged,
                                            [&] { ++changes; });
        page->importRS3();
        EXPECT_TRUE(waitUntil([&] { return chooser->asked > asked; }));
        if (path) EXPECT_TRUE(waitUntil([&] { return changes > 0; }));
        QObject::disconnect(watch);
        spin(5);
        return page->message().value_or(QString());
    }
    QStringList mathNames() {
        QStringList out;
        for (const MathChannel& m : db().mathChannels()) out.append(m.name);
        return out;
    }
    QMessageBox* dialog() {
        waitUntil([&] { return page->confirmation() && page->confirmation()->isVisible(); });
        return page->confirmation();
    }
    void press(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

TEST_F(Page, ListsTheLoggersChannelsOnceTheSampleSessionsAreRead) {
    // The staged library records RPM and a water temperature besides the catalog's channels.
    bool recorded = false;
    for (const auto& c : page->visible())
        if (!c.id.startsWith("math:") && !ChannelCatalog::channel(c.id)) recorded = true;
    EXPECT_TRUE(recorded);
    EXPECT_EQ(page->countLabel()->text(), MathRules::count(page->visible().size()));
    EXPECT_GE(page->samples().sessions().size(), 2u);  // one per logger with files
}

TEST_F(Page, ImportsOurOwnExportsWithTheirNoticesAndKeepsThemAfterReopening) {
    const QString two = write("freios.ajmc", R"([
        {"name":"Brake Distance","formula":"\"GPS Speed\" * 2","unit":"m","frequency":0},
        {"name":"Throttle Pct","formula":"1 + 1","unit":"%","frequency":25},
        {"name":"brake distance","formula":"\"GPS Speed\" * 2"}])");
    EXPECT_EQ(import(two), "2 canais importados de freios.ajmc.");
    EXPECT_EQ(mathNames(), (QStringList{"Brake Distance", "Throttle Pct"}));
    EXPECT_EQ(db().mathChannels().at(0).frequency, 10);  // 0 Hz read as the engine's 10 Hz
    EXPECT_TRUE(page->grouped()->rowOf("math:Brake Distance"));

    // A duplicate name in another case with another formula replaces in place; counted.
    const QString dup = write("dup.ajmc", R"([{"name":"BRAKE DISTANCE","formula":"3"}])");
    EXPECT_EQ(import(dup), "1 canal importado de dup.ajmc.");
    EXPECT_EQ(mathNames(), (QStringList{"BRAKE DISTANCE", "Throttle Pct"}));

    // Not a channel list, and one over the cap: the notice says why; the library is untouched.
    const QList<MathChannel> kept = db().mathChannels();
    EXPECT_EQ(import(write("notas.txt", "{\"canais\": []}")),
              "Não foi possível ler notas.txt: não parece um .ajmc do Race Studio 3.");
    QByteArray over = "[";
    while (over.size() <= Ajmc::cap) over += R"({"name":"x","formula":"1"},)";
    over.chop(1);
    over += "]";
    EXPECT_EQ(import(write("enorme.ajmc", over)),
              "Não foi possível ler enorme.ajmc: não parece um .ajmc do Race Studio 3.");
    EXPECT_EQ(db().mathChannels(), kept);
    // Cancelled: nothing changes and the notice stays.
    EXPECT_EQ(import(std::nullopt),
              "Não foi possível ler enorme.ajmc: não parece um .ajmc do Race Studio 3.");

    reopen();
    EXPECT_EQ(mathNames(), (QStringList{"BRAKE DISTANCE", "Throttle Pct"}));
    const auto info = page->info("math:Throttle Pct");
    ASSERT_TRUE(info);
    EXPECT_EQ(kindOf(info), ChannelKind::user);
    EXPECT_EQ(info->math->frequency, 25);
}

TEST_F(Page, EditorChecksAsTheUserTypesAndCtrlSSavesIntoTheChosenCategory) {
    page->newChannelButton()->click();
    spin();
    ChannelPanel* panel = page->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->kind(), ChannelKind::newChannel);
    EXPECT_FALSE(panel->saveButton()->isEnabled());

    panel->nameField()->setFocus();
    typeText(panel->nameField(), "gps speed");
    EXPECT_TRUE(panel->clashLabel()->isVisible());
    EXPECT_EQ(panel->clashLabel()->text(), "Já existe um canal com esse nome.");
    panel->nameField()->clear();
    typeText(panel->nameField(), "Vel <b>dobro</b>");
    EXPECT_FALSE(panel->clashLabel()->isVisible());

    // A fresh form warns of nothing yet; a formula typed and erased is blank and says so in red.
    EXPECT_TRUE(panel->checkLabel()->isHidden());
    panel->formulaField()->setFocus();
    typeText(panel->formulaField(), "1");
    QTest::keyClick(panel->formulaField(), Qt::Key_Backspace);
    EXPECT_FALSE(panel->checkLabel()->isHidden());
    EXPECT_EQ(panel->checkLabel()->text(), "Escreva a fórmula");
    EXPECT_EQ(panel->checkLabel()->palette().color(QPalette::WindowText),
              ChannelLook::errorRed(Palette::of(panel)));
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    // Then a bad one: the engine's own text, as plain text.
    const QString bad = "\"GPS Speed\" * (2";
    typeText(panel->formulaField(), bad);
    const auto engine = MathEngine::check(bad);
    ASSERT_TRUE(engine);
    EXPECT_EQ(panel->checkLabel()->text(), *engine);
    EXPECT_EQ(panel->checkLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    // The fix.
    typeText(panel->formulaField(), ")");
    EXPECT_FALSE(panel->syntax());
    EXPECT_EQ(panel->checkLabel()->text(), "Usa: GPS Speed");
    EXPECT_TRUE(panel->saveButton()->isEnabled());

    // A category, then Ctrl+S.
    QComboBox* category = panel->categoryPicker();
    const int engineAt = category->findData("engine");
    ASSERT_GE(engineAt, 0);
    category->setCurrentIndex(engineAt);
    emit category->activated(engineAt);
    QTest::keyClick(panel->formulaField(), Qt::Key_S, Qt::ControlModifier);
    spin(5);
    EXPECT_FALSE(page->panel());
    ASSERT_EQ(mathNames(), QStringList{"Vel <b>dobro</b>"});
    EXPECT_EQ(db().mathChannels().at(0).formula, bad + ")");
    const ChannelGroups g = ChannelGroups::read(*settings);
    EXPECT_EQ(g.list.at(g.indexOf("engine")).channels.last(), "math:Vel <b>dobro</b>");

    reopen();
    const auto info = page->info("math:Vel <b>dobro</b>");
    ASSERT_TRUE(info);
    EXPECT_EQ(kindOf(info), ChannelKind::user);
    EXPECT_EQ(page->grouped()->groupOf("math:Vel <b>dobro</b>"), "engine");
    page->select("math:Vel <b>dobro</b>");
    ASSERT_TRUE(page->panel());
    EXPECT_EQ(page->panel()->categoryPicker()->currentData().toString(), "engine");
    EXPECT_EQ(page->panel()->nameField()->text(), "Vel <b>dobro</b>");
}

// Escape closes the editor as its close button does while nothing was typed or chosen in it, a
// new channel's or one of the list's; something typed stays until "Salvar" or the close button.
TEST_F(Page, EscapeClosesTheEditorUnlessSomethingWasTyped) {
    // A channel of the catalog with a formula of its own, which the editor lets the user change.
    QString listed;
    for (const auto& c : page->visible())
        if (listed.isEmpty() && kindOf(page->info(c.id)) == ChannelKind::factory) listed = c.id;
    ASSERT_FALSE(listed.isEmpty());
    struct Case {
        const char* name;
        bool fresh;     // "Novo canal", else a channel of the list
        QString typed;  // into the name field of a new one, the formula of a listed one
        bool closes;
    } cases[] = {
        {"new, untouched", true, QString(), true},
        {"new, a name typed", true, QStringLiteral("Vel"), false},
        {"listed, untouched", false, QString(), true},
        {"listed, formula typed", false, QStringLiteral(" * 2"), false},
    };
    for (const Case& c : cases) {
        if (c.fresh)
            page->newChannelButton()->click();
        else
            page->select(listed);
        spin();
        ChannelPanel* panel = page->panel();
        ASSERT_TRUE(panel) << c.name;
        QWidget* field = c.fresh ? static_cast<QWidget*>(panel->nameField())
                                 : static_cast<QWidget*>(panel->formulaField());
        ASSERT_TRUE(field) << c.name;
        field->setFocus();
        if (!c.typed.isEmpty()) typeText(field, c.typed);
        QTest::keyClick(field, Qt::Key_Escape);
        spin(3);
        EXPECT_EQ(page->panel() == nullptr, c.closes) << c.name;
        if (page->panel()) {
            emit page->panel()->closeRequested();
            spin(3);
        }
    }
}

// Whatever the page's height, the formula check is seen where the user types: the line of the
// formula being written and the message under the box both lie inside the panel's visible part
// (the page of a 1000×640 window is too short for the whole form, so it scrolls to the message).
TEST_F(Page, TheFormulaCheckIsSeenWhileTypingOnAShortPage) {
    struct Case {
        QSize page;
        bool scrolls;  // the form is taller than the panel
    };
    for (const Case c : {Case{QSize(790, 590), true}, Case{QSize(1200, 760), false}}) {
        const std::string what = std::to_string(c.page.width()) + "x" +
                                 std::to_string(c.page.height());
        page->resize(c.page);
        spin();
        page->newChannelButton()->click();
        spin();
        ChannelPanel* panel = page->panel();
        ASSERT_TRUE(panel) << what;
        auto* scroll = panel->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll) << what;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls) << what;
        panel->nameField()->setFocus();
        typeText(panel->nameField(), "Vel dobro");
        panel->formulaField()->setFocus();
        typeText(panel->formulaField(), "\"GPS Speed\" * (2");
        spin();
        QLabel* check = panel->checkLabel();
        ASSERT_TRUE(check->isVisible()) << what;
        ASSERT_FALSE(check->text().isEmpty()) << what;
        const QRect seen = scroll->viewport()->rect();
        const QRect message(check->mapTo(scroll->viewport(), QPoint(0, 0)), check->size());
        EXPECT_TRUE(seen.contains(message)) << what << " message at " << message.y() << "+"
                                            << message.height() << " of " << seen.height();
        QPlainTextEdit* formula = panel->formulaField();
        const QRect typing = formula->cursorRect().translated(
            formula->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)));
        EXPECT_TRUE(seen.contains(typing)) << what << " typing at " << typing.y();
        emit panel->closeRequested();
        spin();
    }
}

TEST_F(Page, ARenameFollowsIntoTheCategoriesAndEverySavedView) {
    db().saveMathChannel(MathChannel("Old", "1 + 1", "x", 10, "", ""), std::nullopt);
    ChannelGroups::edit(*settings, [](ChannelGroups& g) {
        g.list[g.indexOf("corner")].channels = QStringList{"rpm", "math:Old", "gpsSpeed"};
    });
    layout->toggleChannel("math:Old");
    layout->addView();
    layout->toggleChannel("math:Old");
    spin();
    page->select("math:Old");
    ChannelPanel* panel = page->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->kind(), ChannelKind::user);
    EXPECT_EQ(panel->current(), "corner");
    panel->nameField()->setText("New");
    panel->saveButton()->click();
    spin(5);
    EXPECT_EQ(mathNames(), QStringList{"New"});
    const ChannelGroups g = ChannelGroups::read(*settings);
    EXPECT_EQ(g.list.at(g.indexOf("corner")).channels,
              (QStringList{"rpm", "math:New", "gpsSpeed"}));
    int cards = 0;
    for (const auto& view : layout->views()) {
        if (!view.root) continue;
        for (const auto& card : view.root->cards()) {
            EXPECT_FALSE(card.channels.contains("math:Old"));
            if (card.channels.contains("math:New")) ++cards;
        }
    }
    EXPECT_EQ(cards, 2);
    // Stored: a layout read from the settings again has it too.
    AnalysisLayout again(*settings);
    EXPECT_TRUE(again.views().at(0).root->cards().at(0).channels.contains("math:New"));
}

TEST_F(Page, RemovalDeletesTheUsersChannelsHidesTheOthersAndTheBinRestores) {
    db().saveMathChannel(MathChannel("Mine", "1", "", 10, "", ""), std::nullopt);
    spin();
    QString catalogID;
    for (const auto& c : page->visible())
        if (ChannelCatalog::channel(c.id) && page->info(c.id)->computed) catalogID = c.id;
    ASSERT_FALSE(catalogID.isEmpty());
    page->toggleMark("math:Mine");
    page->toggleMark(catalogID);
    EXPECT_EQ(page->deleteMarkedButton()->text(), "Excluir 2 canais");
    page->deleteMarkedButton()->click();
    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Excluir 2 canais?");
    EXPECT_EQ(box->informativeText(), MathRules::confirmMessage(true));
    press(box, "Excluir");
    spin(5);
    EXPECT_TRUE(mathNames().isEmpty());
    EXPECT_TRUE(db().hiddenChannels().contains(catalogID));
    EXPECT_TRUE(page->marked().isEmpty());
    EXPECT_FALSE(page->grouped()->rowOf(catalogID));
    ASSERT_EQ(page->deletedChannels().size(), 1);
    EXPECT_TRUE(page->bin()->isVisible());
    EXPECT_TRUE(page->bin()->findChild<QWidget*>("excluido:" + catalogID));

    // One catalog channel: its name in the title and the plain message; Cancelar keeps it.
    page->select(catalogID);  // hidden: no editor
    EXPECT_FALSE(page->panel());
    page->restore(catalogID);
    spin();
    EXPECT_TRUE(page->deletedChannels().isEmpty());
    EXPECT_FALSE(page->bin()->isVisible());
    EXPECT_TRUE(page->grouped()->rowOf(catalogID));
    EXPECT_TRUE(page->panel());  // selected stayed; the channel is back
    page->requestRemoval({catalogID});
    box = dialog();
    EXPECT_EQ(box->text(), "Excluir \u201C" + page->info(catalogID)->name + "\u201D?");
    EXPECT_EQ(box->informativeText(), MathRules::confirmMessage(false));
    press(box, "Cancelar");
    spin();
    EXPECT_FALSE(db().hiddenChannels().contains(catalogID));
}

// Restoring by keyboard: the focus goes to the next "Restaurar" in the bin, and from the last one
// to the restored channel's row, never off to another part of the window.
TEST_F(Page, RestoringByKeyboardLeavesTheFocusWhereTheUserGoesOn) {
    QStringList ids;
    for (const auto& c : page->visible())
        if (ChannelCatalog::channel(c.id) && ids.size() < 2) ids.append(c.id);
    ASSERT_EQ(ids.size(), 2);
    db().hideChannels({ids.at(0), ids.at(1)});
    spin(5);
    ASSERT_EQ(page->deletedChannels().size(), 2);
    const auto links = [&] {
        QList<QAbstractButton*> out;
        for (const auto& c : page->deletedChannels())
            for (QWidget* row : page->bin()->findChildren<QWidget*>("excluido:" + c.id))
                if (!row->isHidden()) out.append(row->findChild<QAbstractButton*>());
        return out;
    };
    ASSERT_EQ(links().size(), 2);
    const QString first = page->deletedChannels().at(0).id;
    links().at(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(links().at(0)->hasFocus());
    QTest::keyClick(links().at(0), Qt::Key_Space);
    spin(5);
    ASSERT_EQ(page->deletedChannels().size(), 1);
    ASSERT_EQ(links().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), links().at(0));

    const QString last = page->deletedChannels().at(0).id;
    QTest::keyClick(links().at(0), Qt::Key_Space);
    spin(5);
    EXPECT_TRUE(page->deletedChannels().isEmpty());
    QWidget* row = page->grouped()->rowOf(last);
    ASSERT_TRUE(row);
    EXPECT_EQ(QApplication::focusWidget(), row);
    EXPECT_TRUE(page->grouped()->rowOf(first));
}

TEST_F(Page, SearchCountsShowsNothingFoundAndHidesTheBinWhileSearching) {
    db().hideChannels({"delta"});
    db().saveMathChannel(MathChannel("Frenagem", "\"Brake Pos\" GT 5", "", 10, "", ""),
                         std::nullopt);
    spin();
    page->setSearch("zzzz");
    spin();
    EXPECT_EQ(page->countLabel()->text(), "0 canais");
    EXPECT_TRUE(page->nothingLabel()->isVisible());
    page->setSearch("FRENAGEM brake");
    spin();
    EXPECT_EQ(page->countLabel()->text(), "1 canal");
    EXPECT_FALSE(page->nothingLabel()->isVisible());
    EXPECT_TRUE(page->grouped()->rowOf("math:Frenagem"));
    page->setSearch("   ");
    spin();
    EXPECT_EQ(page->matching().size(), page->visible().size());
    EXPECT_FALSE(page->bin()->isVisible());
    page->setSearch("");
    spin();
    EXPECT_TRUE(page->bin()->isVisible());
}

TEST_F(Page, SampleReadsApplyOnlyTheNewestGenerationOneAtATimeAndReuseUnchangedFiles) {
    SampleSessions samples(*store);
    std::atomic<int> running{0}, most{0}, calls{0};
    std::atomic<bool> release{false};
    samples.setReader([&](const QString& path) {
        const int now = ++running;
        most = std::max(most.load(), now);
        ++calls;
        while (!release) QThread::msleep(1);
        --running;
        return XRKReader::read(path);
    });
    int applied = 0;
    QObject::connect(&samples, &SampleSessions::sessionsChanged, [&] { ++applied; });
    samples.follow();
    ASSERT_TRUE(samples.running());
    // The index changes twice while the read runs: no second read starts meanwhile.
    store->saveIndex();
    samples.follow();
    store->saveIndex();
    samples.follow();
    spin();
    EXPECT_EQ(applied, 0);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !samples.running() && applied > 0; }));
    EXPECT_EQ(applied, 1);  // the overtaken generation was dropped
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(samples.appliedRevision(), store->indexRevision());
    const int files = static_cast<int>(SampleSessions::samples(store->databaseEntries()).size());
    EXPECT_EQ(calls.load(), files);  // the second run served every file from the cache
    // An unchanged revision costs no read.
    samples.follow();
    spin();
    EXPECT_FALSE(samples.running());
    EXPECT_EQ(calls.load(), files);
    // A moved revision with unchanged files: a run, but every file from the cache.
    store->saveIndex();
    samples.follow();
    ASSERT_TRUE(waitUntil([&] { return !samples.running(); }));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(calls.load(), files);
}

}  // namespace
}  // namespace zavora
