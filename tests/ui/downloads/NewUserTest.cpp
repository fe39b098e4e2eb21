// What a new user met on the Downloads tab, through the real widgets over staged stores: at the
// smallest usual window the status column and a row's progress stay in view with the date and
// time whole,
// a failed row says why on the row, the select-all box follows its rule in every phase, and the
// searching line turns while it searches and goes when a dash is ready to connect.
#include "Screen.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Palette.h"
#include "downloads/DownloadsScenario.h"

using namespace zavora;
using namespace zavora::test;

namespace {

struct Staged {
    Home home;
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<Screen> screen;

    explicit Staged(DownloadsScenario scenario, int windowWidth = 1200) {
        store = DownloadsStore::staged(scenario, home.root);
        screen = std::make_unique<Screen>(*store, *home.settings);
        screen->window.resize(windowWidth, 640);
        spin();
    }
    ~Staged() {
        screen.reset();
        store.reset();
        spin();
    }
};

int rowWithPhase(Screen& s, RowPhase phase) {
    for (int r = 0; r < s.model()->rowCount(); ++r)
        if (s.model()->phase(r) == phase) return r;
    return -1;
}

}  // namespace

TEST(NewUser, AtTheSmallestUsualWindowTheStatusAndItsProgressStayInView) {
    // The window's 1000 px less the icon rail: the tab as the main window shows it.
    Staged st(DownloadsScenario::progress, 1000 - 56);
    Screen& s = *st.screen;
    SessionsTable* table = s.table();
    const int status = SessionsModel::statusColumn();
    const int right = table->horizontalHeader()->sectionViewportPosition(status) +
                      table->horizontalHeader()->sectionSize(status);
    EXPECT_LE(right, table->viewport()->width());
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // The date keeps its figures whole.
    EXPECT_GE(table->horizontalHeader()->sectionSize(SessionsModel::column("date")), 94);
    // So does the time ("15:29"), in the cell's own font and inset.
    const int time = SessionsModel::column("time");
    const int timeText =
        QFontMetrics(Fonts::mono(Fonts::body)).horizontalAdvance(QStringLiteral("15:29"));
    EXPECT_GE(table->horizontalHeader()->sectionSize(time),
              ResizableHeader::textInset + timeText + ResizableHeader::trailingSpace - 2);
    // The running row: a bar and its whole percentage inside the status cell.
    const int running = rowWithPhase(s, RowPhase::running);
    ASSERT_GE(running, 0);
    const QRect cell = s.cell(running, status);
    const int bar = SessionRowDelegate::barWidthFor(cell.width());
    const int percent =
        QFontMetrics(SessionRowDelegate::percentFont()).horizontalAdvance(QStringLiteral("100%"));
    EXPECT_GE(bar, SessionRowDelegate::minBarWidth);
    EXPECT_LE(ResizableHeader::textInset + bar + 8 + percent, cell.width());
}

// A title is cut ("Horá…") only while no other column has room to give: room above its squeezed
// width and above its own title. At every usual width "Horário" reads whole.
TEST(NewUser, AHeaderTitleIsNotCutWhileAnotherColumnHasRoomToGive) {
    for (const int width : {1000 - 56, 1200 - 56, 1440 - 56}) {
        Staged st(DownloadsScenario::progress, width);
        SessionsTable* table = st.screen->table();
        auto* header = static_cast<ResizableHeader*>(table->horizontalHeader());
        // What a column could give: its width above its squeezed width and its own title.
        const auto room = [&](int section) {
            const TableColumn& c = Col::all()[section - SessionsModel::firstColumn];
            const bool sorted = header->isSortIndicatorShown() &&
                                header->sortIndicatorSection() == section;
            const double floor = std::max(c.squeezedWidth(),
                                          std::ceil(ResizableHeader::titleNeed(c.title, sorted)));
            return header->sectionSize(section) - floor;
        };
        const int end = SessionsModel::firstColumn + int(Col::all().size());
        QStringList cut;
        for (int s = SessionsModel::firstColumn; s < end; ++s) {
            if (header->isSectionHidden(s)) continue;
            const int middle = header->sectionViewportPosition(s) + header->sectionSize(s) / 2;
            if (header->elidedTitleAt(middle).isEmpty()) continue;
            cut << header->elidedTitleAt(middle);
            for (int other = SessionsModel::firstColumn; other < end; ++other) {
                if (other == s || header->isSectionHidden(other)) continue;
                EXPECT_LT(room(other), 1) << width << ": \"" << cut.last().toStdString()
                                          << "\" is cut while column " << other << " has room";
            }
        }
        EXPECT_FALSE(cut.contains(QStringLiteral("Horário"))) << width;
    }
}

TEST(NewUser, AFailedRowSaysWhyOnTheRowItself) {
    Staged st(DownloadsScenario::error);
    Screen& s = *st.screen;
    const int failed = rowWithPhase(s, RowPhase::failed);
    ASSERT_GE(failed, 0);
    const QModelIndex index = s.model()->index(failed, SessionsModel::statusColumn());
    const QString reason = index.data(SessionsModel::ErrorRole).toString();
    EXPECT_FALSE(reason.isEmpty());
    const QRect cell = s.cell(failed, SessionsModel::statusColumn());
    const QRect room = SessionRowDelegate::reasonRect(cell);
    ASSERT_GT(room.width(), 24);
    // Something is written there, in a red that reads on the failed row's tint.
    const QImage shot = s.table()->viewport()->grab().toImage();
    const QColor row = shot.pixelColor(room.right() - 1, room.top() + 2);
    int written = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            if (shot.pixelColor(x, y) != row) ++written;
    EXPECT_GT(written, 30);
}

TEST(NewUser, TheSelectAllBoxFollowsItsRuleInEveryPhase) {
    // The box marks the new rows, or every row when none is new: ✓ when all of those are marked,
    // − when some are, nothing when none is. The staged marks are always the 15:29 session.
    struct Case {
        DownloadsScenario scenario;
        Qt::CheckState box;
        const char* why;
    };
    const Case cases[] = {
        {DownloadsScenario::idle, Qt::Checked, "the one new row is the marked one"},
        {DownloadsScenario::progress, Qt::PartiallyChecked, "three rows still new, one marked"},
        {DownloadsScenario::done, Qt::PartiallyChecked, "none new: all four count, one marked"},
        {DownloadsScenario::r6offline, Qt::Unchecked, "no rows at all"},
    };
    for (const Case& c : cases) {
        Staged st(c.scenario);
        Screen& s = *st.screen;
        // Worked out from the rows as shown, independently of the table.
        QStringList targets, fresh;
        for (int r = 0; r < s.model()->rowCount(); ++r) {
            targets << s.model()->rowID(r);
            if (s.model()->rows()[r].status == SessionStatus::new_) fresh << s.model()->rowID(r);
        }
        if (!fresh.isEmpty()) targets = fresh;
        int marked = 0;
        for (const QString& id : targets) marked += s.model()->isSelected(s.model()->rowOf(id));
        const Qt::CheckState expected = marked == 0                ? Qt::Unchecked
                                        : marked == targets.size() ? Qt::Checked
                                                                   : Qt::PartiallyChecked;
        EXPECT_EQ(expected, c.box) << c.why;
        EXPECT_EQ(s.table()->selectAll().box, c.box) << c.why;
        // And the header draws what the rule says: the accent for ✓ and −, none otherwise.
        ResizableHeader* header = s.table()->columnKit()->header();
        const QImage shot = header->grab().toImage();
        const QRect box(0, 0, SessionRowDelegate::checkWidth, header->height());
        int orange = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor px = shot.pixelColor(x, y);
                if (std::abs(px.red() - 0xF2) < 12 && std::abs(px.green() - 0x6B) < 12 &&
                    std::abs(px.blue() - 0x1D) < 12)
                    ++orange;
            }
        EXPECT_EQ(orange > 20, c.box != Qt::Unchecked) << c.why;
    }
}

TEST(NewUser, TheSearchingLineTurnsWhileItSearchesAndGoesWhenADashIsReady) {
    Staged open(DownloadsScenario::r6open);
    DeviceSidebar* side = open.screen->sidebar();
    EXPECT_TRUE(side->searchingLabel()->isVisible());
    EXPECT_TRUE(side->searchingMark()->isVisible());  // an activity mark beside the words

    // A dash found and ready to connect: nothing is being searched for.
    Staged nearby(DownloadsScenario::r6bConnect);
    bool offersConnect = false;
    for (StateCard* card : nearby.screen->sidebar()->cards())
        offersConnect |= card->look().action == CardLook::Action::connect;
    ASSERT_TRUE(offersConnect);
    EXPECT_FALSE(nearby.screen->sidebar()->searchingLabel()->isVisible());

    // The rule.
    EXPECT_TRUE(showsSearchingLine(true, 0));
    EXPECT_FALSE(showsSearchingLine(true, 1));
    EXPECT_FALSE(showsSearchingLine(false, 0));
}

TEST(NewUser, DisabledButtonsLookDisabledInTheDarkAppearanceToo) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    s.window.setPalette(Theme::qpalette(true));
    spin();
    DownloadButton* button = s.button();
    ASSERT_FALSE(button->isEnabled());
    EXPECT_TRUE(DownloadButton::drawsDisabled(button->state()));
    const QImage shot = button->grab().toImage();
    int orange = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor px = shot.pixelColor(x, y);
            if (px.red() > px.blue() + 60 && px.red() > 120) ++orange;
        }
    EXPECT_EQ(orange, 0);  // grey, not a faded orange
}
