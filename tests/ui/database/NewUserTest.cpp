// What a new user met on the sessions screen, through the real widgets: the sidebar's counts after
// a saved tag, Escape and the inspector, the keyboard's way through the screen, the header at
// narrow widths, one import panel from both places that never says "Importando…" before anything
// is imported and names the files it left out, numbers inside names sorted by value, a session
// without a date, and the drop hint dimming what lies under it.
#include <QCoroSignal>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "Entries.h"
#include "Support.h"
#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/database/ScreenRules.h"
#include "ZavoraUI/database/TransferTexts.h"
#include "ZavoraUI/database/channels/MathChannelsPage.h"
#include "ZavoraUI/database/registry/RegistryPage.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

int driversCount(Tab& t) {
    const QList<SidebarRowButton*> rows = t.sidebar()->sectionRows();
    const int at = int(DatabaseSections::all().indexOf(DatabaseSection::drivers));
    return rows.value(at) ? rows.value(at)->count().value_or(-1) : -1;
}

// What the held import panel waits on: a signal of its own, emitted when the test answers.
class PanelGate : public QObject {
    Q_OBJECT
signals:
    void answered();
};

// An import panel that answers only when told: what the screen shows while it is open.
class HeldPanels final : public FilePanels {
public:
    QStringList answer;
    bool open = false;
    PanelGate gate;

    QCoro::Task<QStringList> chooseImport(QWidget*) override {
        open = true;
        co_await qCoro(&gate, &PanelGate::answered);
        open = false;
        const QStringList chosen = answer;
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget*, QString) override {
        co_return std::nullopt;
    }
    void release() { emit gate.answered(); }
};

}  // namespace

TEST(NewUser, TheSidebarsCountsFollowASavedTagAtOnce) {
    Tab t;
    ASSERT_TRUE(waitUntil([&] { return driversCount(t) > 0; }));
    const int before = driversCount(t);
    t.mark({t.staged.joaoJan});
    QLineEdit* driver = t.inspector()->fieldEdit(DatabaseField::driver);
    driver->selectAll();
    QTest::keyClicks(driver, QStringLiteral("Piloto Novo da Silva"));
    QTest::mouseClick(t.inspector()->saveButton(), Qt::LeftButton);
    // No other event comes: the count follows the library's change by itself.
    spin();
    EXPECT_EQ(driversCount(t), before + 1);
}

TEST(NewUser, EscapeClosesTheInspectorButNeverThrowsAwayAnEdit) {
    Tab t;
    t.mark({t.staged.joaoMarch});
    ASSERT_TRUE(t.inspector());
    t.table()->view()->setFocus();
    QTest::keyClick(t.table()->view(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(t.inspector());
    EXPECT_TRUE(t.state->selection().isEmpty());

    // With an unsaved edit, Escape leaves the panel (and the edit) alone.
    t.mark({t.staged.joaoMarch});
    QLineEdit* track = t.inspector()->fieldEdit(DatabaseField::track);
    QTest::keyClicks(track, QStringLiteral("x"));
    QTest::keyClick(track, Qt::Key_Escape);
    spin();
    ASSERT_TRUE(t.inspector());
    EXPECT_TRUE(t.inspector()->fieldEdit(DatabaseField::track)->text().endsWith(u'x'));
}

TEST(NewUser, EscapeInTheSearchFieldClearsTheSearchAndLeavesTheInspectorOpen) {
    Tab t;
    t.mark({t.staged.joaoMarch});
    ASSERT_TRUE(t.inspector());
    QLineEdit* search = t.view()->searchField()->edit();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("joao"));
    spin();
    ASSERT_EQ(t.state->search(), QStringLiteral("joao"));
    QTest::keyClick(search, Qt::Key_Escape);
    spin();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(t.state->search().isEmpty());
    EXPECT_TRUE(t.inspector());
    // With nothing typed, Escape closes the inspector as it does from the table.
    QTest::keyClick(search, Qt::Key_Escape);
    spin();
    EXPECT_FALSE(t.inspector());
}

TEST(NewUser, EscapeFromTheSidebarClosesTheInspector) {
    Tab t;
    QApplication::setActiveWindow(t.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
    t.mark({t.staged.joaoMarch});
    ASSERT_TRUE(t.inspector());
    const QList<SidebarRowButton*> rows = t.sidebar()->sectionRows();
    ASSERT_FALSE(rows.isEmpty());
    rows.first()->setFocus(Qt::TabFocusReason);
    spin();
    ASSERT_TRUE(t.sidebar()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(t.inspector());
    EXPECT_TRUE(t.state->selection().isEmpty());
}

TEST(NewUser, CtrlNFromTheSidebarStartsANewRecordOnEverySectionThatMakesOne) {
    // The key belongs to the shown page; the keyboard sits on the sidebar's row of that section.
    const DatabaseSection sections[] = {DatabaseSection::drivers, DatabaseSection::tracks,
                                        DatabaseSection::championships,
                                        DatabaseSection::mathChannels};
    for (const DatabaseSection section : sections) {
        Tab t;
        QApplication::setActiveWindow(t.window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
        t.state->setSection(section);
        spin();
        QWidget* page = t.panes.detail->currentWidget();
        const std::string why = DatabaseSections::title(section).toStdString();
        ASSERT_TRUE(page && page != t.view()) << why;
        auto* registry = qobject_cast<RegistryPage*>(page);
        auto* channels = qobject_cast<MathChannelsPage*>(page);
        ASSERT_TRUE(registry || channels) << why;
        const auto opened = [&] {
            return registry ? registry->editor() != nullptr : channels->panel() != nullptr;
        };
        ASSERT_FALSE(opened()) << why;
        const int at = int(DatabaseSections::all().indexOf(section));
        SidebarRowButton* row = t.sidebar()->sectionRows().value(at);
        ASSERT_TRUE(row) << why;
        row->setFocus(Qt::TabFocusReason);
        spin();
        ASSERT_EQ(QApplication::focusWidget(), row) << why;
        QTest::keyClick(row, Qt::Key_N, Qt::ControlModifier);
        spin();
        EXPECT_TRUE(opened()) << why;
    }
}

TEST(NewUser, TabGoesFromTheGroupingMenuThroughTheGroupsBeforeTheScreen) {
    Tab t;
    QApplication::setActiveWindow(t.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
    // Choosing another grouping makes the rows afresh: the order holds for rows made later too.
    for (const DatabaseGrouping grouping : {DatabaseGrouping::driver, DatabaseGrouping::track}) {
        t.state->setGrouping(grouping);
        spin();
        const QList<SidebarRowButton*> rows = t.sidebar()->groupRows();
        ASSERT_GE(rows.size(), 2);
        t.sidebar()->groupingButton()->setFocus(Qt::TabFocusReason);
        spin();
        for (SidebarRowButton* row : rows) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            spin();
            EXPECT_EQ(QApplication::focusWidget(), row) << row->text().toStdString();
        }
    }
}

TEST(NewUser, TabGoesFromTheTableIntoTheInspectorBesideIt) {
    Tab t;
    QApplication::setActiveWindow(t.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
    // The panel is made after the sidebar and the table; it still comes right after the table.
    t.mark({t.staged.joaoMarch});
    ASSERT_TRUE(t.inspector());
    t.table()->view()->setFocus(Qt::TabFocusReason);
    spin();
    QTest::keyClick(t.table()->view(), Qt::Key_Tab);
    spin();
    EXPECT_TRUE(t.inspector()->isAncestorOf(QApplication::focusWidget()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
    // And Shift+Tab from the panel's first stop goes back to the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    spin();
    EXPECT_EQ(QApplication::focusWidget(), t.table()->view());
}

TEST(NewUser, TabReachesEveryControlOnceAndEachShowsThatItHasTheFocus) {
    Tab t;
    t.mark({t.staged.joaoMarch});
    QApplication::setActiveWindow(t.window.get());
    t.view()->importButton()->setFocus(Qt::TabFocusReason);
    spin();
    QList<QWidget*> stops;
    for (int i = 0; i < 200; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now || stops.contains(now)) break;
        stops.append(now);
        // The focused control looks different from itself without the focus.
        const QImage focused = now->grab().toImage();
        now->clearFocus();
        spin(1);
        const QImage plain = now->grab().toImage();
        now->setFocus(Qt::TabFocusReason);
        spin(1);
        EXPECT_NE(focused, plain) << qPrintable(now->metaObject()->className()) << " "
                                  << qPrintable(now->accessibleName());
        // A field of several parts (the time's hours and minutes) takes a Tab per part.
        for (int part = 0; part < 4 && QApplication::focusWidget() == now; ++part) {
            QTest::keyClick(now, Qt::Key_Tab);
            spin(1);
        }
    }
    // Round the screen and back to the first stop, each control once.
    QStringList names;
    for (QWidget* w : stops)
        names << QString::fromLatin1(w->metaObject()->className()) + u':' + w->accessibleName();
    EXPECT_EQ(QApplication::focusWidget(), stops.value(0)) << names.join(u' ').toStdString();
    EXPECT_TRUE(stops.contains(t.view()->searchField()->edit()));
    EXPECT_TRUE(stops.contains(t.view()->sortButton()));
    EXPECT_TRUE(stops.contains(t.table()->view()));
    for (QWidget* w : stops)
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(w) && w != t.table()->view() &&
                     !w->inherits("QPlainTextEdit"))
            << "a scroll area that only holds controls takes a stop of its own: "
            << w->metaObject()->className();
    // The inspector's controls are on the round too ("Salvar" joins it once there is an edit).
    EXPECT_TRUE(std::any_of(stops.cbegin(), stops.cend(), [&](QWidget* w) {
        return t.inspector()->isAncestorOf(w);
    })) << names.join(u' ').toStdString();
}

TEST(NewUser, TheHeaderKeepsItsTextsWholeAtEveryWidth) {
    struct Case {
        int width;
        HeaderFit::Form form;
    };
    const Case cases[] = {{1700, HeaderFit::Form::full},
                          {1000, HeaderFit::Form::compact},
                          {760, HeaderFit::Form::wrapped}};
    Tab t;
    for (const Case& c : cases) {
        t.window->resize(c.width, 760);
        spin();
        EXPECT_EQ(t.view()->headerForm(), c.form) << c.width;
        HeaderSearch* search = t.view()->searchField();
        EXPECT_GE(search->width(), search->minimumSizeHint().width()) << c.width;
        const QFontMetrics fm(search->edit()->font());
        EXPECT_GE(search->edit()->width(),
                  fm.horizontalAdvance(search->edit()->placeholderText()) + 20)
            << c.width;
        EXPECT_GE(t.view()->sortButton()->width(), t.view()->sortButton()->sizeHint().width())
            << c.width;
        EXPECT_EQ(t.view()->importButton()->isIconOnly(), c.form == HeaderFit::Form::compact);
    }
    // The rule itself: labels first, then icons, then a row of its own.
    HeaderFit::Widths w{120, 100, 100, 36, 220, 130, 12};  // 518 without the two buttons
    EXPECT_EQ(HeaderFit::form(718, w), HeaderFit::Form::full);
    EXPECT_EQ(HeaderFit::form(717, w), HeaderFit::Form::compact);
    EXPECT_EQ(HeaderFit::form(590, w), HeaderFit::Form::compact);
    EXPECT_EQ(HeaderFit::form(589, w), HeaderFit::Form::wrapped);
}

TEST(NewUser, OneImportPanelNeverSaysImportingBeforeAnythingIsImported) {
    Tab t;
    auto held = std::make_shared<HeldPanels>();
    t.panels = nullptr;
    // The screen over the held panels.
    DatabaseServices services;
    services.panels = held;
    services.desktop = t.desktop;
    t.window.reset();
    t.state = std::make_unique<DatabaseTabState>(*t.settings);
    t.window = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(t.window.get());
    t.panes = makeDatabasePanes(*t.store, *t.state, *t.settings, services, t.window.get());
    row->addWidget(t.panes.detail, 1);
    t.window->resize(1200, 760);
    t.window->show();
    spin();

    const QString folder = t.dir.path() + QStringLiteral("/celular");
    write(folder + QStringLiteral("/a_0107.alf"), QByteArray("ZVALF1 de um Alfano"));
    write(folder + QStringLiteral("/notas.txt"), QByteArray("anotações"));
    write(folder + QStringLiteral("/.oculto"), QByteArray("x"));
    held->answer = {folder};
    EXPECT_EQ(t.view()->importButton()->menu(), nullptr);  // one panel, no files-or-folder menu
    QTest::mouseClick(t.view()->importButton(), Qt::LeftButton);
    spin();
    ASSERT_TRUE(held->open);
    // The panel is open: nothing is being imported yet.
    EXPECT_EQ(t.view()->importButton()->text(), QStringLiteral("Importar…"));
    EXPECT_FALSE(t.view()->importButton()->isEnabled());  // no second panel meanwhile
    held->release();
    QMessageBox* box = waitForAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Nada importado"));
    // The files it left out are named; a hidden file is not.
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Nenhum arquivo .xrk ou .xrz encontrado.\n\nFora da importação (não "
                             "são .xrk nem .xrz): a_0107.alf, notas.txt."));
    dismiss(box);
    ASSERT_TRUE(waitUntil([&] { return t.view()->importButton()->isEnabled(); }));
    EXPECT_EQ(t.view()->importButton()->text(), QStringLiteral("Importar…"));
}

TEST(NewUser, NumbersInsideNamesSortByValueAndAMissingDateShowsTheMissingMark) {
    QList<DatabaseEntry> entries = {E().dev("12", "Kart 12").f("a.xrz").make(),
                                    E().dev("7", "Kart 7").f("b.xrz").make(),
                                    E().dev("100", "Kart 100").f("c.xrz").make()};
    QStringList titles;
    for (const DatabaseGroup& g :
         SessionDatabase::groups(entries, DatabaseGrouping::device, DatabaseSort::newest))
        titles << g.title;
    EXPECT_EQ(titles, QStringList({"Kart 7", "Kart 12", "Kart 100"}));

    const DatabaseEntry undated = E().on(QString(), QString()).make();
    EXPECT_EQ(DBColumns::text(DBColumn::date, undated), Fmt::missing);
    const DatabaseEntry noTime = E().on(QStringLiteral("13/01/2024"), QString()).make();
    EXPECT_EQ(DBColumns::text(DBColumn::date, noTime), QStringLiteral("13/01/2024"));
    // The date column is wide enough for the date, the time and the missing-file warning.
    const QFontMetrics fm(Fonts::sans(Fonts::body));
    EXPECT_GE(DBColumns::column(DBColumn::date).width,
              ResizableHeader::textInset + DBColumns::warningWidth +
                  fm.horizontalAdvance(QStringLiteral("13/01/2024  09:07")) +
                  ResizableHeader::trailingSpace);
    EXPECT_EQ(DBColumns::column(DBColumn::date).squeezedWidth(),
              DBColumns::column(DBColumn::date).width);
}

TEST(NewUser, TheDropHintDimsWhatLiesUnderIt) {
    Tab t;
    QTableView* view = t.table()->view();
    const QRect cell(view->viewport()->mapTo(
                         t.view(), view->visualRect(t.table()->model()->index(3, 3)).topLeft()),
                     view->visualRect(t.table()->model()->index(3, 3)).size());
    const QColor detail = Palette::of(t.view()).detail();
    auto distance = [&](const QImage& image, QPoint at) {
        const QColor c = image.pixelColor(at);
        return std::abs(c.red() - detail.red()) + std::abs(c.green() - detail.green()) +
               std::abs(c.blue() - detail.blue());
    };
    // The darkest pixel of a row's text before the drag…
    const QImage plain = t.view()->grab().toImage();
    QPoint ink = cell.center();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (distance(plain, {x, y}) > distance(plain, ink)) ink = {x, y};
    ASSERT_GT(distance(plain, ink), 200);
    t.view()->setDropping(true);
    spin();
    // …is faded under the hint, so the hint is never read over rows of text.
    const QImage dimmed = t.view()->grab().toImage();
    EXPECT_LT(distance(dimmed, ink), distance(plain, ink) / 4);
    t.view()->setDropping(false);
}

#include "NewUserTest.moc"

// The import panel on the smallest window: it takes most of the window and its columns keep their
// titles and dates whole, the name taking what is left.
TEST(NewUser, TheImportPanelsColumnsAreReadableOnTheSmallestWindow) {
    QWidget window;
    window.resize(1000, 610);
    window.show();
    SystemFilePanels panels;
    QCoro::Task<QStringList> asking = panels.chooseImport(&window);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        panel = window.findChild<QFileDialog*>();
        return panel && panel->isVisible();
    }));
    QCoreApplication::processEvents();
    EXPECT_GE(panel->width(), 900);
    auto* tree = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    QHeaderView* header = tree->header();
    const QFontMetrics fm(tree->font());
    for (int c = 1; c < 4; ++c) {
        const QString title = tree->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(title) + 12) << title.toStdString();
    }
    EXPECT_GE(header->sectionSize(3), fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00")));
    EXPECT_GT(header->sectionSize(0), header->sectionSize(3));
    panel->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return asking.isReady(); }));
}
