// The faults mended in the sessions screen, each shown through the real widgets: marks that the
// search or the group hides are not acted on (and the screen says so); the inspector is rebuilt
// when the marked set changes even where the ids joined with "," read alike; removal during a
// download is refused and said; export failures are one per session; "Substituir" never replaces
// a copy the same export wrote.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/database/TransferTexts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/LinkButton.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A session with three laps and a best of 60.000 s. Date and time are taken as they come, so a
// test can pass any text to shape the session's key.
DashSession record(QString file, QString date, QString time, qint64 size) {
    DashSession s;
    s.fileName = std::move(file);
    s.date = std::move(date);
    s.time = std::move(time);
    s.size = size;
    s.laps = 3;
    s.bestLapMs = 60000;
    return s;
}

}  // namespace

// Both sessions are marked, then a search for "festival" leaves only Ana's on screen. Each action
// in turn (edit, export, remove) must reach that one alone, while João's mark survives in the
// selection without being acted on.
TEST(Faults, MarksTheSearchHidesAreNeitherExportedNorEditedNorRemoved) {
    Tab t;
    const QString joao = t.staged.joaoMarch2, ana = t.staged.anaFeb;
    t.mark({joao, ana});
    QLineEdit* search = t.view()->searchField()->edit();
    QTest::keyClicks(search, QStringLiteral("festival"));
    spin();
    EXPECT_EQ(DatabaseRules::ids(t.view()->actedOn()), QSet<QString>({ana}));
    EXPECT_EQ(t.view()->hiddenMarksLabel()->text(), QStringLiteral("1 sessão marcada está oculta"));
    EXPECT_TRUE(t.view()->hiddenMarksLabel()->isVisibleTo(t.view()));
    // The inspector edits the shown one only.
    ASSERT_TRUE(t.inspector());
    EXPECT_EQ(t.inspector()->identity(), QSet<QString>({ana}));
    // The text is added to the category already in the field, "Sênior", which gives "Sênior Pro".
    // João's "Júnior" shows that the hidden session was not written.
    typeText(t.inspector()->fieldEdit(DatabaseField::kart), QStringLiteral(" Pro"));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(t.tags(ana).kart, QStringLiteral("Sênior Pro"));
    EXPECT_EQ(t.tags(joao).kart, QStringLiteral("Júnior"));
    // Export from the header copies the shown one only.
    t.mark({joao, ana});
    const QString folder = t.dir.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    t.panels->exportFolder = folder;
    QTest::mouseClick(t.view()->exportButton(), Qt::LeftButton);
    // The export runs on after the click. A file shown on the desktop marks its end, and only then
    // is the folder read.
    ASSERT_TRUE(waitUntil([&] { return !t.desktop->shownFiles.isEmpty(); }));
    // The wording is for one session, so the hidden mark was already left out when the folder was
    // asked for, not just when copying.
    EXPECT_EQ(t.panels->asked.last(),
              QStringLiteral("exportFolder:Escolha a pasta para o arquivo da sessão."));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("b_0110.xrk")}));
    // Removal from the inspector asks for the shown one only.
    ASSERT_TRUE(waitUntil([&] { return t.inspector() != nullptr; }));
    QTest::mouseClick(t.inspector()->removeButton(), Qt::LeftButton);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Excluir 1 sessão da Database?"));
    press(box, QStringLiteral("Excluir e manter os arquivos"));
    // entry() gives null once the session is gone from the library.
    ASSERT_TRUE(waitUntil([&] { return !t.entry(ana); }));
    EXPECT_TRUE(t.entry(joao));
    // The hidden mark is kept, and shows again with the search cleared.
    EXPECT_EQ(t.state->selection(), QSet<QString>({joao}));
    // Clearing the search brings João's session back, and its mark counts again without being set
    // anew.
    search->clear();
    spin();
    EXPECT_EQ(DatabaseRules::ids(t.view()->actedOn()), QSet<QString>({joao}));
    EXPECT_FALSE(t.view()->hiddenMarksLabel()->isVisibleTo(t.view()));
}

// The same rule for the group chosen instead of the search: of three marked sessions the group
// "Ana Souza" shows one, so two are reported hidden. The row menu, too, must act on the shown one
// only.
TEST(Faults, MarksTheChosenGroupHidesAreNeitherEditedNorExportedNorReachedFromTheRowMenu) {
    Tab t;
    const QString joao = t.staged.joaoMarch2, ana = t.staged.anaMarch, marcos = t.staged.marcosFeb;
    t.mark({joao, ana, marcos});
    t.state->setGroupKey(QStringLiteral("Ana Souza"));
    spin();
    EXPECT_EQ(t.view()->hiddenMarksLabel()->text(),
              QStringLiteral("2 sessões marcadas estão ocultas"));
    // The inspector and the header's export reach the shown one only.
    ASSERT_TRUE(t.inspector());
    EXPECT_EQ(t.inspector()->identity(), QSet<QString>({ana}));
    // A title with date and time is the form for a single session; several would read "2 sessões"
    // or the like.
    EXPECT_EQ(t.inspector()->title(), QStringLiteral("02/03/2024 · 15:40"));
    const QString folder = t.dir.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    t.panels->exportFolder = folder;
    QTest::mouseClick(t.view()->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !t.desktop->shownFiles.isEmpty(); }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("a_0043.xrk")}));
    QMenu* menu = t.table()->rowMenu(t.table()->model()->rowOf(ana), t.view());
    ASSERT_TRUE(menu);
    // The actions are found by position, so an entry added or moved above these in the menu means
    // changing the indexes here.
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Exportar sessão…"));
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Excluir sessão…"));
    menu->actions()[3]->trigger();
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Excluir 1 sessão da Database?"));
    // Cancelling keeps the library and all three marks as they were, which the last step needs.
    press(box, QStringLiteral("Cancelar"));
    ASSERT_TRUE(waitUntil([&] { return !openAlert(); }));
    delete menu;
    // "Limpar seleção" still clears every mark.
    EXPECT_TRUE(t.view()->clearSelectionButton()->isVisibleTo(t.view()));
    // Clearing works on the whole selection, the two hidden marks included, unlike the actions
    // above.
    QTest::mouseClick(t.view()->clearSelectionButton(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(t.state->selection().isEmpty());
}

TEST(Faults, TheInspectorStartsAfreshWhenTheMarkedSetChangesThoughItsIdsJoinAlike) {
    // Three sessions whose keys make "a,b" from two of them and the third alike.
    QString a, b, c;
    // The builder fills the library while the Tab is being constructed, and the keys it returns
    // are kept in a, b and c for the test.
    Tab t([&](dbfixture::LibraryBuilder& builder) {
        const DeviceInfo dev = dbfixture::dash(QStringLiteral("Kart 7"), 6013142);
        a = builder.addRecord(dev, record("a.xrz", "x", "y", 1));
        b = builder.addRecord(dev, record("b.xrz", "x", "y", 2));
        // The time and size are chosen so that this key spells out the other two. The keys end in
        // "a.xrz|x|y|1" and "b.xrz|x|y|2"; with "y|1,6013142#b.xrz|x|y" as time and 2 as size, the
        // third equals both joined by a comma.
        c = builder.addRecord(dev, record("a.xrz", "x", "y|1,6013142#b.xrz|x|y", 2));
    });
    QStringList joined{a, b};
    // Sorted so that the joined text has a fixed order. The check after it proves the clash is
    // real; without it the test could pass for no reason.
    joined.sort();
    ASSERT_EQ(joined.join(u','), c);
    t.mark({a, b});
    // A draft on the first two sessions. If the panel were kept for the third, this text could be
    // saved into a session it was not typed for.
    QTest::keyClicks(t.inspector()->fieldEdit(DatabaseField::driver), QStringLiteral("Rascunho"));
    spin();
    EXPECT_FALSE(t.inspector()->edited().isEmpty());
    t.mark({c});
    ASSERT_TRUE(t.inspector());
    EXPECT_EQ(t.inspector()->identity(), QSet<QString>({c}));
    EXPECT_TRUE(t.inspector()->edited().isEmpty());
    EXPECT_EQ(t.inspector()->fieldEdit(DatabaseField::driver)->text(), QString());
    EXPECT_FALSE(t.inspector()->saveButton()->isEnabled());
}

// Removal can be asked for in three ways: the inspector's button, the row menu and
// requestRemoval(). The first two are disabled with the reason as their tooltip; the third answers
// with an alert.
TEST(Faults, RemovalWhileADownloadRunsIsRefusedAndSaid) {
    Tab t;
    const QString key = t.staged.anaMarch;
    t.mark({key});
    // Only the flag is set and no transfer runs, so the test decides exactly when the download
    // starts and ends.
    t.store->setIsDownloading(true);
    spin();
    EXPECT_FALSE(t.inspector()->removeButton()->isEnabled());
    EXPECT_EQ(t.inspector()->removeButton()->toolTip(), DatabaseRules::removalBlocked(true));
    QMenu* menu = t.table()->rowMenu(t.table()->model()->rowOf(key), t.view());
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    EXPECT_EQ(menu->actions().last()->toolTip(), DatabaseRules::removalBlocked(true));
    delete menu;
    // Called directly, because a disabled button would swallow the click and the refusal inside
    // the view would go untested.
    t.view()->requestRemoval({key});
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Nenhuma sessão foi excluída"));
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return !openAlert(); }));

    // A download that starts while the confirmation is open: nothing is removed, and it is said.
    t.store->setIsDownloading(false);
    spin();
    QTest::mouseClick(t.inspector()->removeButton(), Qt::LeftButton);
    box = waitForAlert();
    ASSERT_TRUE(box);
    // The flag is raised between the question and the answer. The check made before asking is out
    // of date by then, so removal must check again after the confirmation.
    t.store->setIsDownloading(true);
    press(box, QStringLiteral("Excluir e manter os arquivos"));
    // The confirmation may still be the open box for a moment, so the wait looks at the text and
    // not just for some alert.
    ASSERT_TRUE(waitUntil([&] {
        QMessageBox* next = openAlert();
        return next && next->text() == QStringLiteral("Nenhuma sessão foi excluída");
    }));
    dismiss(openAlert());
    // The refusal leaves everything in place: the entry, its mark and the inspector.
    EXPECT_TRUE(t.entry(key));
    EXPECT_EQ(t.state->selection(), QSet<QString>({key}));
    EXPECT_TRUE(t.inspector());
}

// Two karts each recorded an "a_0001.xrz", and neither has a file on disk. The alert must have two
// lines although they read the same; failures gathered by file name would shrink to one.
TEST(Faults, ExportFailuresAreListedOnePerSessionEvenUnderOneFileName) {
    QString a, b;
    Tab t([&](dbfixture::LibraryBuilder& builder) {
        const DeviceInfo kart7 = dbfixture::dash(QStringLiteral("Kart 7"), 6013142);
        const DeviceInfo kart12 = dbfixture::dash(QStringLiteral("Kart 12"), 6013150);
        a = builder.addRecord(kart7, record("a_0001.xrz", "01/03/2024", "10:00:00", 10));
        b = builder.addRecord(kart12, record("a_0001.xrz", "01/03/2024", "11:00:00", 11));
    });
    const QString folder = t.dir.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    t.panels->exportFolder = folder;
    t.mark({a, b});
    QTest::mouseClick(t.view()->exportButton(), Qt::LeftButton);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Nada exportado"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("a_0001.xrz: arquivo não encontrado no disco\n"
                             "a_0001.xrz: arquivo não encontrado no disco"));
    dismiss(box);
    // Nothing was copied, so there is no file to show on the desktop.
    EXPECT_TRUE(t.desktop->shownFiles.isEmpty());
}

TEST(Faults, ReplacingNeverOverwritesACopyTheSameExportWrote) {
    QString a, b;
    Tab t([&](dbfixture::LibraryBuilder& builder) {
        const DeviceInfo kart7 = dbfixture::dash(QStringLiteral("Kart 7"), 6013142);
        const DeviceInfo kart12 = dbfixture::dash(QStringLiteral("Kart 12"), 6013150);
        a = builder.add(kart7, {QStringLiteral("a_0001.xrz"), QStringLiteral("01/03/2024"),
                                QStringLiteral("10:00:00"), QStringLiteral("Ana"), QString(),
                                dbfixture::laps({58.1, 58.2})});
        // Other laps than in the first session make the two files differ in content, which is how
        // the test tells the copies apart later.
        b = builder.add(kart12, {QStringLiteral("a_0001.xrz"), QStringLiteral("01/03/2024"),
                                 QStringLiteral("11:00:00"), QStringLiteral("Bia"), QString(),
                                 dbfixture::laps({61.1, 60.2, 60.9})});
    });
    const QByteArray first = readAll(t.entry(a)->fileURL());
    const QByteArray second = readAll(t.entry(b)->fileURL());
    ASSERT_NE(first, second);
    const QString folder = t.dir.path() + QStringLiteral("/export");
    // A file of the user's already has the name both sessions would get, so the export has to ask
    // before writing.
    write(folder + QStringLiteral("/a_0001.xrk"), QByteArray("do usuário"));
    t.panels->exportFolder = folder;
    t.mark({a, b});
    QTest::mouseClick(t.view()->exportButton(), Qt::LeftButton);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Já existe \"a_0001.xrk\" nessa pasta"));
    // "Replace" is meant for the user's file only. The first copy takes its name; the second finds
    // a copy from this same export there and gets "a_0001 2.xrk" instead.
    press(box, TransferTexts::replace);
    ASSERT_TRUE(waitUntil([&] { return !t.desktop->shownFiles.isEmpty(); }));
    EXPECT_FALSE(openAlert());
    // The user's file was replaced once; the second session went beside it.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList({QStringLiteral("a_0001 2.xrk"), QStringLiteral("a_0001.xrk")}));
    const QSet<QByteArray> contents{readAll(folder + QStringLiteral("/a_0001.xrk")),
                                    readAll(folder + QStringLiteral("/a_0001 2.xrk"))};
    // Compared as a set, since it does not matter which session got which name. Both contents must
    // be there, which also shows that the user's text is gone.
    EXPECT_EQ(contents, QSet<QByteArray>({first, second}));
}
