// Import, export, drops, removal and showing files, through the real widgets and alerts: the
// file panels are scripted, the alerts are the screen's own message boxes, answered by pressing
// their buttons. Also a library that cannot take sessions, and what the removal dialog promises.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/database/TransferTexts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "downloads/ErrorText.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Only date, time and laps vary. The name inside the spec stays x.xrk whatever path the bytes are
// written to, and the tests later find the imported session under the name of the file on disk,
// such as novo.xrk.
QByteArray sessionFile(const QString& date, const QString& time, QList<double> laps) {
    dbfixture::SessionSpec spec{
        QStringLiteral("x.xrk"), date, time, QStringLiteral("Piloto"), QStringLiteral("Pista"),
        dbfixture::laps(laps)};
    return dbfixture::xrk(spec);
}

// "Importar…": one panel that takes files and folders alike (scripted: the files, then the
// folder the test set).
void triggerImport(Tab& t) { QTest::mouseClick(t.view()->importButton(), Qt::LeftButton); }

QString informative(QMessageBox* box) { return box->informativeText(); }

// Gives an empty string for a key the library does not hold. A test that removes a session must
// therefore ask for its path first, because the entry is gone afterwards.
QString libraryFile(Tab& t, const QString& key) {
    const auto e = t.entry(key);
    return e ? e->fileURL() : QString();
}

}  // namespace

// Each of the four files feeds one part of the summary: a new session, a copy of one already held,
// an unreadable .xrz and a file of another type. The first three are counted, while the text file
// is only named at the end and is not an error.
TEST(Transfer, ImportingAFolderSaysWhatWasImportedWhatWasThereAndWhatFailed) {
    Tab t;
    const QString folder = t.dir.path() + QStringLiteral("/celular");
    write(folder + QStringLiteral("/novo.xrk"),
          sessionFile(QStringLiteral("05/03/2024"), QStringLiteral("10:00:00"), {59.1, 58.7}));
    // The bytes come from the library's own file, so this one must count as already there. Lying
    // one level down, it also proves that subfolders are searched.
    write(folder + QStringLiteral("/sub/copia.xrz"), readAll(t.entry(t.staged.anaMarch)->xrzURL()));
    write(folder + QStringLiteral("/quebrado.xrz"), QByteArray("isto não é uma sessão"));
    write(folder + QStringLiteral("/leia-me.txt"), QByteArray("ignorado numa pasta"));
    // With no single files set, the scripted panel answers with this folder alone.
    t.panels->importFolder = folder;
    triggerImport(t);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    // One click opens exactly one panel, with no second question for folders.
    EXPECT_EQ(t.panels->asked, QStringList({QStringLiteral("import")}));
    EXPECT_EQ(box->text(), QStringLiteral("Importação concluída"));
    EXPECT_EQ(informative(box),
              QStringLiteral("1 sessão importada · 1 já estava na Database · 1 com erro\n\n"
                             "Defina piloto, campeonato, pista e categoria no painel de "
                             "etiquetas.\n\nquebrado.xrz: arquivo não pôde ser lido como sessão\n\n"
                             "Fora da importação (não são .xrk nem .xrz): leia-me.txt."));
    EXPECT_FALSE(t.view()->importButton()->isEnabled());  // busy until the alert is answered
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return t.view()->importButton()->isEnabled(); }));
    EXPECT_EQ(t.view()->importButton()->text(), QStringLiteral("Importar…"));
    // The staged library starts with 14 sessions, and only novo.xrk adds one, so 15 also shows
    // that the copy was not stored twice.
    ASSERT_TRUE(waitUntil([&] { return t.view()->shown().size() == 15; }));
    EXPECT_TRUE(t.shownFiles().contains(QStringLiteral("novo.xrk")));
}

// A text file picked by hand counts as an error, unlike one that merely lies in an imported
// folder, which is listed apart. The second half imports an empty folder, which has a sentence of
// its own. Both rounds must leave the library as it was.
TEST(Transfer, ImportingOnlyWhatIsThereOrAPlainTextFile) {
    Tab t;
    // The name looks like markup, to show whether the alert would interpret it. The second tag has
    // no slash because a slash would split the path.
    const QString text = t.dir.path() + QStringLiteral("/<b>notas<b>.txt");
    write(text, QByteArray("texto"));
    t.panels->files = {text};
    triggerImport(t);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Nada importado"));
    EXPECT_EQ(informative(box), QStringLiteral("1 com erro\n\n<b>notas<b>.txt: formato não "
                                               "suportado (use .xrk ou .xrz)"));
    // The file name is shown as it is, never as markup.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // The object name looked up is the one Qt itself gives this label inside a message box. There
    // is no public accessor for the label, so the test has to find it among the box's children.
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    dismiss(box);
    // The first alert must be gone before the next click, or the next wait could pick up the old
    // box.
    ASSERT_TRUE(waitUntil([&] { return !openAlert(); }));

    const QString empty = t.dir.path() + QStringLiteral("/vazia");
    QDir().mkpath(empty);
    // The panel returns the files as well as the folder, so a leftover text file would be imported
    // again and the alert would report its error instead of the empty folder.
    t.panels->files.clear();
    t.panels->importFolder = empty;
    // The button is disabled while an import is in progress, and a click on a disabled button does
    // nothing, so no second alert would come.
    ASSERT_TRUE(waitUntil([&] { return t.view()->importButton()->isEnabled(); }));
    triggerImport(t);
    box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Nada importado"));
    EXPECT_EQ(informative(box), QStringLiteral("Nenhum arquivo .xrk ou .xrz encontrado."));
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return !openAlert(); }));
    EXPECT_EQ(t.view()->shown().size(), 14);
}

// Three rounds meet the same name clash. Replace has to come last: the keep-both round still
// checks that the old file has its first contents, and replacing destroys them.
TEST(Transfer, ExportingIntoAFolderWithTheSameNameOffersKeepBothReplaceAndCancel) {
    Tab t;
    const QString key = t.staged.joaoMarch2;
    const QString source = libraryFile(t, key);
    const QString name = QFileInfo(source).fileName();
    // The numbered name further down is built with a fixed .xrk ending, so the staged session has
    // to be an uncompressed file.
    ASSERT_TRUE(name.endsWith(QStringLiteral(".xrk")));
    const QString folder = t.dir.path() + QStringLiteral("/exportados");
    // These bytes differ from the session's, so reading the file later tells whether it was
    // overwritten.
    write(folder + u'/' + name, QByteArray("o arquivo que já estava"));
    t.panels->exportFolder = folder;
    t.mark({key});
    EXPECT_TRUE(t.view()->exportButton()->isEnabled());

    // Each call goes through the whole path again, from the button through the scripted folder
    // panel to the alert. The button must be enabled by then, hence the waits between rounds.
    auto ask = [&]() -> QMessageBox* {
        QTest::mouseClick(t.view()->exportButton(), Qt::LeftButton);
        return waitForAlert();
    };
    QMessageBox* box = ask();
    ASSERT_TRUE(box);
    EXPECT_EQ(t.panels->asked.last(),
              QStringLiteral("exportFolder:Escolha a pasta para o arquivo da sessão."));
    EXPECT_EQ(box->text(),
              QStringLiteral("Já existe \"") + name + QStringLiteral("\" nessa pasta"));
    // The three answers (the desktop's dialog layout decides their places).
    QStringList answers = buttonTexts(box);
    // Sorting goes by the button texts, so rewording one of them may mean reordering the expected
    // list too.
    answers.sort();
    EXPECT_EQ(answers, QStringList({TransferTexts::cancel, TransferTexts::keepBoth,
                                    TransferTexts::replace}));
    // Enter presses the default button, so a hasty answer adds a copy and never overwrites the
    // file in the folder.
    EXPECT_EQ(box->defaultButton()->text(), TransferTexts::keepBoth);
    press(box, TransferTexts::cancel);
    ASSERT_TRUE(waitUntil([&] { return t.view()->exportButton()->isEnabled(); }));
    // After Cancel the folder still holds just the old file, and the file manager was not asked to
    // show anything.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({name}));
    EXPECT_TRUE(t.desktop->shownFiles.isEmpty());

    box = ask();
    ASSERT_TRUE(box);
    press(box, TransferTexts::keepBoth);
    // Only the last suffix is cut and the number goes before it: a.xrk becomes "a 2.xrk", and
    // a.b.xrk becomes "a.b 2.xrk".
    const QString numbered = QFileInfo(name).completeBaseName() + QStringLiteral(" 2.xrk");
    // Showing the exported file in the file manager is the visible end of an export, so the test
    // waits for that before it reads the folder.
    ASSERT_TRUE(waitUntil([&] { return !t.desktop->shownFiles.isEmpty(); }));
    EXPECT_EQ(t.desktop->shownFiles.last(), QStringList({folder + u'/' + numbered}));
    EXPECT_EQ(readAll(folder + u'/' + name), QByteArray("o arquivo que já estava"));
    EXPECT_EQ(readAll(folder + u'/' + numbered), readAll(source));
    EXPECT_FALSE(openAlert());

    ASSERT_TRUE(waitUntil([&] { return t.view()->exportButton()->isEnabled(); }));
    box = ask();
    ASSERT_TRUE(box);
    press(box, TransferTexts::replace);
    // The list still holds the entry from the round before, so waiting for it to be non-empty
    // would return at once, perhaps before the file was replaced.
    ASSERT_TRUE(waitUntil([&] { return t.desktop->shownFiles.size() == 2; }));
    EXPECT_EQ(readAll(folder + u'/' + name), readAll(source));
}

TEST(Transfer, FilesDroppedOnTheScreenAreImportedAndOnlyLocalOnes) {
    // This library starts without sessions, so the single file listed at the end must be the
    // dropped one.
    Tab t(false);
    const QString file = t.dir.path() + QStringLiteral("/solto.xrk");
    write(file, sessionFile(QStringLiteral("05/03/2024"), QStringLiteral("10:00:00"), {59.1}));

    // With web addresses alone there is no local path, and the drag is refused as it enters, so
    // the screen never shows its dropping state.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://exemplo.invalid/a.xrk"))});
    EXPECT_TRUE(DatabaseView::localPaths(&remote).isEmpty());
    QDragEnterEvent refused(QPoint(300, 300), Qt::CopyAction, &remote, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(t.view(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(t.view()->isDropping());

    // A mixed drag is accepted for the sake of its one local file, and the web address is left out
    // without spoiling the rest. The events only point to this object, so it has to outlive them.
    QMimeData local;
    local.setUrls(
        {QUrl(QStringLiteral("https://exemplo.invalid/b.xrk")), QUrl::fromLocalFile(file)});
    EXPECT_EQ(DatabaseView::localPaths(&local), QStringList({file}));
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(t.view()->isDropping());
    // Sent by hand after the enter event, in the order Qt delivers them. The drop ends the
    // dropping state at once, before the import has reported anything.
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.view(), &drop);
    EXPECT_FALSE(t.view()->isDropping());
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Importação concluída"));
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return !t.view()->showsEmptyState(); }));
    EXPECT_EQ(t.shownFiles(), QStringList({QStringLiteral("solto.xrk")}));
}

// Three passes: cancel, remove but keep the file, and remove two sessions with their files going
// to the trash. Each uses sessions the earlier passes left in the library.
TEST(Transfer, RemovingAsksAndKeepsOrTrashesTheFiles) {
    Tab t;
    const QString a = t.staged.anaMarch, b = t.staged.anaFeb;
    // Read while the entries exist, since after the removal the library can no longer tell where
    // the files were.
    const QString fileA = libraryFile(t, a), fileB = libraryFile(t, b);
    t.mark({a});
    QTest::mouseClick(t.inspector()->removeButton(), Qt::LeftButton);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Excluir 1 sessão da Database?"));
    EXPECT_EQ(buttonTexts(box).size(), 3);
    // Cancel is the default, so pressing Enter removes nothing.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancelar"));
    press(box, QStringLiteral("Cancelar"));
    // The ids under removal are cleared once the dialog is answered, which tells the test that the
    // screen is ready for another try.
    ASSERT_TRUE(waitUntil([&] { return t.view()->removing().isEmpty(); }));
    EXPECT_TRUE(t.entry(a));

    // The comma runs the click first and then yields the alert that the wait returns.
    box = (QTest::mouseClick(t.inspector()->removeButton(), Qt::LeftButton), waitForAlert());
    ASSERT_TRUE(box);
    press(box, QStringLiteral("Excluir e manter os arquivos"));
    ASSERT_TRUE(waitUntil([&] { return !t.entry(a); }));
    EXPECT_TRUE(QFile::exists(fileA));
    // The removed session must not stay selected, and with nothing selected there is no inspector.
    EXPECT_TRUE(t.state->selection().isEmpty());
    EXPECT_FALSE(t.inspector());

    // From the row menu, two marked sessions, files to the trash.
    const QString c = t.staged.marcosFeb;
    t.mark({b, c});
    // The menu is opened on one row but acts on both marked sessions, as the plural in its last
    // item shows.
    QMenu* menu = t.table()->rowMenu(t.table()->model()->rowOf(b), t.view());
    ASSERT_TRUE(menu);
    QAction* remove = menu->actions().last();
    EXPECT_EQ(remove->text(), QStringLiteral("Excluir 2 sessões…"));
    remove->trigger();
    box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Excluir 2 sessões da Database?"));
    press(box, QStringLiteral("Excluir e mover os arquivos para o Lixo"));
    ASSERT_TRUE(waitUntil([&] { return !t.entry(b) && !t.entry(c); }));
    EXPECT_FALSE(QFile::exists(fileB));
    // The file vanishing from its place is not enough: the request must have gone through the
    // trash, not through a plain delete.
    EXPECT_TRUE(t.trash->trashRequests().contains(fileB));
    delete menu;
}

TEST(Transfer, ShowingFilesOpensTheFilesOrTheirFolderButNeverAMissingOne) {
    Tab t;
    QMenu* menu = t.table()->rowMenu(t.table()->model()->rowOf(t.staged.anaMarch), t.view());
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    // The order matters, because the lines below trigger the items by their index.
    EXPECT_EQ(items, QStringList({"Abrir na Análise", "Mostrar no gerenciador de arquivos",
                                  "Exportar sessão…", "Excluir sessão…"}));
    menu->actions()[1]->trigger();
    ASSERT_EQ(t.desktop->shownFiles.size(), 1);
    EXPECT_EQ(t.desktop->shownFiles[0].size(), 2);  // the compressed file and its inflated copy
    menu->actions()[0]->trigger();
    ASSERT_EQ(t.opened.size(), 1);
    EXPECT_EQ(t.opened[0].id(), t.staged.anaMarch);
    delete menu;

    // A session whose file and folder are gone: nothing is opened, and no analysis offered.
    menu = t.table()->rowMenu(t.table()->model()->rowOf(t.staged.missing), t.view());
    // Without the analysis item, showing the files moves up from index 1 to index 0.
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Mostrar no gerenciador de arquivos"));
    menu->actions()[0]->trigger();
    // The one entry is left from the first session, so this click added nothing.
    EXPECT_EQ(t.desktop->shownFiles.size(), 1);
    EXPECT_TRUE(t.desktop->shownFolders.isEmpty());
    // Its folder made again: the folder is opened, not a file.
    const QString folder = QFileInfo(t.entry(t.staged.missing)->xrzURL()).absolutePath();
    // The menu built while the folder was missing is used again, so what exists on disk has to be
    // looked up at the click, not when the menu is made.
    QDir().mkpath(folder);
    menu->actions()[0]->trigger();
    EXPECT_EQ(t.desktop->shownFolders, QStringList({QDir::cleanPath(folder)}));
    delete menu;
}

// The removal dialog says where each kind of session comes back from: one downloaded from a
// device can be downloaded from it again; one that came from a file only by importing the file
// again (the dialog used to promise the device for both).
TEST(Transfer, TheRemovalDialogSaysTruthfullyWhereTheSessionsComeBackFrom) {
    Tab t;
    const QString folder = t.dir.path() + QStringLiteral("/Documentos/Celular da Ana");
    write(folder + QStringLiteral("/treino à tarde.xrk"),
          sessionFile(QStringLiteral("05/03/2024"), QStringLiteral("16:00:00"), {59.1, 58.7}));
    // Goes straight to the store, so no alert has to be answered. The task has to be polled, since
    // the import finishes while the event loop runs.
    QCoro::Task<ImportSummary> importing = t.store->importFiles({folder});
    ASSERT_TRUE(waitUntil([&] { return importing.isReady(); }));
    QString imported;
    // The library gives the new session its id, so the test finds it again by file name.
    for (const DatabaseEntry& e : t.store->databaseEntries())
        if (e.session.fileName == QStringLiteral("treino à tarde.xrk")) imported = e.id();
    ASSERT_FALSE(imported.isEmpty());
    const QString downloaded = t.staged.anaMarch;
    // The words that promise the device. The text for imported sessions does mention a device, so
    // only this whole phrase tells the two apart.
    const QString device = QStringLiteral("dá para baixar de novo do dispositivo");
    struct Case {
        QSet<QString> ids;
        QString message;
    } cases[] = {
        {{downloaded},
         QStringLiteral("Saem da Database e voltam a \u201CNova\u201D na página Download (dá para "
                        "baixar de novo do dispositivo). As etiquetas são apagadas.")},
        {{imported},
         QStringLiteral("Saem da Database. Vieram de arquivos importados, não de um dispositivo: "
                        "para tê-las de volta, importe os arquivos de novo. As etiquetas são "
                        "apagadas.")},
        {{imported, downloaded},
         QStringLiteral("Saem da Database. As baixadas voltam a \u201CNova\u201D na página "
                        "Download (dá para baixar de novo do dispositivo); as importadas de "
                        "arquivos só voltam importando os arquivos de novo. As etiquetas são "
                        "apagadas.")},
    };
    // A dialog is opened for each selection and then cancelled, so both sessions are still there
    // for the mixed case at the end.
    for (const Case& c : cases) {
        t.mark(c.ids);
        ASSERT_TRUE(t.inspector());
        QTest::mouseClick(t.inspector()->removeButton(), Qt::LeftButton);
        QMessageBox* box = waitForAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(informative(box), c.message);
        if (!c.ids.contains(downloaded)) {
            EXPECT_FALSE(informative(box).contains(device));
        }
        press(box, QStringLiteral("Cancelar"));
        ASSERT_TRUE(waitUntil([&] { return t.view()->removing().isEmpty(); }));
    }
}

// A window whose library another copy of the program holds says so before any file panel opens,
// and nothing is imported: the alert says "Nada importado" and why, in one sentence.
TEST(Transfer, ALibraryHeldByAnotherWindowRefusesTheImportBeforeThePanel) {
    Tab t;
    // Our own store has to let go of the lock before the test can take it.
    t.closeLibrary();
    const QByteArray lock = QFile::encodeName(t.root + QStringLiteral("/banco/banco.trava"));
    const int held = ::open(lock.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file, not to the process, so this second descriptor shuts out
    // the store just as another program would. With LOCK_NB a lock still held fails the test at
    // once instead of hanging it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Opened only after the lock is taken, so that the store finds the library already in use.
    t.store = dbfixture::openStore(t.root, t.trash, true);
    t.show();
    const qsizetype before = t.store->databaseEntries().size();
    // The panel has an answer ready, so an empty list of asked panels proves that the refusal came
    // first. The file itself is never created.
    t.panels->files = {t.dir.path() + QStringLiteral("/nao-importa.xrk")};
    triggerImport(t);
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_TRUE(t.panels->asked.isEmpty()) << t.panels->asked.join(", ").toStdString();
    EXPECT_EQ(box->text(), QStringLiteral("Nada importado"));
    EXPECT_EQ(informative(box), libraryInUseText);
    EXPECT_EQ(t.view()->importButton()->text(), QStringLiteral("Importar…"));
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return t.view()->importButton()->isEnabled(); }));
    EXPECT_EQ(t.store->databaseEntries().size(), before);
    // The store closes while the lock is still held; closing the descriptor then releases the
    // lock.
    t.closeLibrary();
    ::close(held);
}
